#ifndef PIXELREADOUT_H
#define PIXELREADOUT_H

#include <QCoreApplication>
#include <QRgb>
#include <QString>

#include <optional>

class PictureSource;

// The words of the pixel readout, after "x=… y=…", for a pixel that has
// been read: what the file stores there, the colour shown and, for
// uncompressed rows, the byte that holds it.
struct PixelReadout
{
    Q_DECLARE_TR_FUNCTIONS(PixelReadout)

public:
    // For the pixel at column x and row y of `source`, shown in `shown`.
    // `index` is the palette index read with it where the source stores
    // indices, of alpha 0 where none is defined; `probe` reads the values
    // that uncompressed rows store, if there is one.
    static QString value(const PictureSource &source, PictureSource *probe, qint64 x, qint64 y, QRgb shown,
                         QRgb index);
    // For a pixel of two compared pictures: the colours that A and B show
    // there, B's none past its edges.
    static QString compared(QRgb a, const std::optional<QRgb> &b);
};

#endif // PIXELREADOUT_H
