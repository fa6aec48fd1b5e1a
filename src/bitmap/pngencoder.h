#ifndef PNGENCODER_H
#define PNGENCODER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Writes a PNG to a device, band of rows by band of rows. Through libpng
// (pngencoder.cpp) a picture of any height needs only a band in memory;
// where there is none, on Windows, the toolkit's writer (pngencoder_win.cpp)
// gathers the bands.
class PngEncoder
{
    Q_DECLARE_TR_FUNCTIONS(PngEncoder)

public:
    struct Header
    {
        QSize size;
        // 8 or 16 bits a channel; the bands are then ARGB32 (RGB32 will do
        // without alpha) or RGBA64 images.
        int depth = 8;
        // Straight alpha; without it, the bands' alpha is left out.
        bool alpha = false;
        // Pixels per metre (pHYs); left out when either is 0.
        qint64 pixelsPerMetreX = 0;
        qint64 pixelsPerMetreY = 0;
        // An ICC profile (iCCP), or else an sRGB rendering intent (sRGB,
        // 0 to 3); neither when the profile is empty and the intent -1.
        QByteArray iccProfile;
        int srgbIntent = -1;
        // A small picture written at once, as a thumbnail, spends less on
        // compression.
        bool quick = false;
    };

    explicit PngEncoder(QIODevice &device);
    ~PngEncoder();
    PngEncoder(const PngEncoder &) = delete;
    PngEncoder &operator=(const PngEncoder &) = delete;

    // Each false, with errorString(), when the encoder or the device fails;
    // nothing more can be written then.
    bool start(const Header &header);
    // The next rows, as wide as the picture, in the header's depth.
    bool write(const QImage &rows);
    // After the last row.
    bool finish();

    QString errorString() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

#endif // PNGENCODER_H
