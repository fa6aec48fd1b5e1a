#ifndef PIXELPLACE_H
#define PIXELPLACE_H

#include "bitmapformat.h"

#include <QCoreApplication>
#include <QString>

// Where uncompressed rows store a pixel: the file offset of the byte that
// holds it (its first byte, for pixels of 8 bits and more) and, for pixels
// under 8 bits, which bits of that byte, 0 being the lowest.
struct PixelPlace
{
    Q_DECLARE_TR_FUNCTIONS(PixelPlace)

public:
    // The place of the pixel at column x and row y, counted from the
    // top-left corner as shown.
    static PixelPlace inRows(const BitmapFormat &format, qint64 x, qint64 y);

    // The place as the pixel readout ends: ", octet 1078", or with the bits,
    // ", octet 1078 (bits 4-7)", ", octet 1078 (bit 2)".
    QString text() const;

    qint64 offset = 0;
    // Under 8 bits a pixel: its bits in the byte; 0 bits for whole bytes.
    int lowestBit = 0;
    int bits = 0;
};

#endif // PIXELPLACE_H
