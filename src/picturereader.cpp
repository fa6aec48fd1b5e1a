#include "picturereader.h"

#include "bitmapdecoder.h"
#include "bitmapformat.h"

#include <QBuffer>
#include <QColorSpace>
#include <QIODevice>
#include <QImageIOHandler>
#include <QImageReader>

namespace {

// Longer profiles are not read; the colours then stay as stored.
const qint64 profileSizeLimit = 4 << 20;

QString damagedReason()
{
    return PictureReader::tr("Image illisible : ses données sont abîmées ou incomplètes.");
}

} // namespace

PictureReader::PictureReader(QIODevice &file, const QSize &area) :
    m_file(file),
    m_area(area)
{
}

QImage PictureReader::read()
{
    m_error.clear();
    BitmapFormat format;
    switch (BitmapFormat::read(m_file, &format)) {
    case BitmapFormat::Status::Read:
        return readBitmap(format);
    case BitmapFormat::Status::OtherFormat: {
        if (!m_file.seek(0)) {
            m_error = tr("Image illisible : %1").arg(m_file.errorString());
            return {};
        }
        QImageReader reader(&m_file);
        return readWithToolkit(reader);
    }
    case BitmapFormat::Status::Unrecognised:
        m_error = tr("Image illisible : son format n'est pas reconnu.");
        return {};
    case BitmapFormat::Status::Unsupported:
        m_error = tr("Image illisible : cette variante du format BMP n'est pas prise en charge.");
        return {};
    case BitmapFormat::Status::Damaged:
        break;
    }
    m_error = damagedReason();
    return {};
}

QImage PictureReader::readBitmap(const BitmapFormat &format)
{
    if (format.coding == BitmapFormat::Coding::Jpeg || format.coding == BitmapFormat::Coding::Png)
        return readEmbedded(format);
    QImage image = BitmapDecoder(m_file, format, m_area).decode();
    if (image.isNull()) {
        m_error = damagedReason();
        return {};
    }
    convertToSrgb(format, &image);
    return image;
}

// The picture is the stream's own, in its own orientation, whatever the
// bitmap's headers say of it.
QImage PictureReader::readEmbedded(const BitmapFormat &format)
{
    const qint64 fileSize = m_file.size();
    const qint64 end = format.pixelDataSize > 0 && format.pixelOffset + format.pixelDataSize <= fileSize
                           ? format.pixelOffset + format.pixelDataSize
                           : fileSize;
    QByteArray stream;
    if (m_file.seek(format.pixelOffset))
        stream = m_file.read(end - format.pixelOffset);
    QBuffer buffer(&stream);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format.coding == BitmapFormat::Coding::Jpeg ? "jpeg" : "png");
    return readWithToolkit(reader);
}

QImage PictureReader::readWithToolkit(QImageReader &reader)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 has a process-wide limit of its own, lower by default: the
    // pictures that this one lets through must decode.
    QImageReader::setAllocationLimit(int(decodedSizeLimit >> 20));
#endif
    // Asked before reading, while the file is where the reader can tell.
    const bool knownFormat = !reader.format().isEmpty();
    // Some readers decode the whole picture to tell its size: asked once.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > decodedSizeLimit / 4) {
        m_error = tr("Image trop grande pour être affichée : %1 × %2 pixels.")
                      .arg(size.width())
                      .arg(size.height());
        return {};
    }
    const QRect visible = QRect(QPoint(0, 0), m_area);
    if (size.isValid() && reader.supportsOption(QImageIOHandler::ClipRect))
        reader.setClipRect(visible.intersected(QRect(QPoint(0, 0), size)));

    const QImage image = reader.read();
    if (image.isNull()) {
        m_error = knownFormat ? damagedReason() : tr("Image illisible : son format n'est pas reconnu.");
        return {};
    }
    const QRect shown = image.rect().intersected(visible);
    return shown == image.rect() ? image : image.copy(shown);
}

// Colours stored with an ICC profile of their own become sRGB; a profile
// that the toolkit cannot read leaves them as stored.
void PictureReader::convertToSrgb(const BitmapFormat &format, QImage *image)
{
    if (format.profileSize <= 0 || format.profileSize > profileSizeLimit || !m_file.seek(format.profileOffset))
        return;
    const QColorSpace space = QColorSpace::fromIccProfile(m_file.read(format.profileSize));
    if (!space.isValid())
        return;
    image->setColorSpace(space);
    image->convertToColorSpace(QColorSpace::SRgb);
}
