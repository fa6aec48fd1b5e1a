/*
 * Gathers the bands into one QImage and encodes it in a single step. start() checks the size and
 * allocates the picture, write() copies rows into it, and finish() adds the colour space and
 * resolution and writes to the device, which gets nothing before then. An error text or a null
 * picture makes write() and finish() refuse.
 */
#include "pngencoder.h"

#include "picturereader.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageWriter>

#include <cstring>

// Where no libpng is at hand, the toolkit's own PNG writer: it takes a
// whole picture, so the rows are gathered, within the size that the program
// decodes.
struct PngEncoder::Private
{
    explicit Private(QIODevice &device) :
        device(device)
    {
    }

    QIODevice &device;
    Header header;
    QImage picture;
    int rowsWritten = 0;
    QString error;
};

PngEncoder::PngEncoder(QIODevice &device) :
    d(std::make_unique<Private>(device))
{
}

PngEncoder::~PngEncoder() = default;

bool PngEncoder::start(const Header &header)
{
    d->header = header;
    const int bytesPerPixel = header.depth == 16 ? 8 : 4;
    // The first factor is widened so that the product is computed in 64 bits: 40000 x 40000 pixels
    // at 4 bytes would overflow an int.
    if (qint64(header.size.width()) * header.size.height() * bytesPerPixel > PictureReader::decodedSizeLimit) {
        d->error = tr("image trop grande pour être écrite ici : au plus %1 mégapixels")
                       .arg(PictureReader::decodedSizeLimit / bytesPerPixel >> 20);
        return false;
    }
    const QImage::Format format = header.depth == 16 ? (header.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                                     : (header.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    d->picture = QImage(header.size, format);
    if (d->picture.isNull()) {
        d->error = tr("mémoire insuffisante");
        return false;
    }
    return true;
}

bool PngEncoder::write(const QImage &rows)
{
    if (!d->error.isEmpty() || d->picture.isNull())
        return false;
    // Each line is copied at the band's own length, so bands have to be as wide as the picture.
    // Rows beyond its height are dropped.
    const QImage converted = rows.convertToFormat(d->picture.format());
    for (int y = 0; y < converted.height() && d->rowsWritten < d->picture.height(); ++y, ++d->rowsWritten)
        std::memcpy(d->picture.scanLine(d->rowsWritten), converted.constScanLine(y),
                    size_t(converted.bytesPerLine()));
    return true;
}

bool PngEncoder::finish()
{
    if (!d->error.isEmpty() || d->picture.isNull())
        return false;
    // Setting a colour space only tags the picture; the pixel values stay as they were gathered.
    if (!d->header.iccProfile.isEmpty())
        d->picture.setColorSpace(QColorSpace::fromIccProfile(d->header.iccProfile));
    else if (d->header.srgbIntent >= 0)
        d->picture.setColorSpace(QColorSpace::SRgb);
    if (d->header.pixelsPerMetreX > 0 && d->header.pixelsPerMetreY > 0) {
        d->picture.setDotsPerMeterX(int(d->header.pixelsPerMetreX));
        d->picture.setDotsPerMeterY(int(d->header.pixelsPerMetreY));
    }
    QImageWriter writer(&d->device, "png");
    if (!writer.write(d->picture)) {
        d->error = d->device.errorString().isEmpty() ? writer.errorString() : d->device.errorString();
        return false;
    }
    return true;
}

QString PngEncoder::errorString() const
{
    return d->error;
}
