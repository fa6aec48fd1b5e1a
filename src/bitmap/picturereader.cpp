#include "picturereader.h"

#include "bitmapdecoder.h"
#include "bitmapformat.h"
#include "filerange.h"

#include <QColorSpace>
#include <QIODevice>
#include <QImageIOHandler>
#include <QImageReader>
#include <QList>

namespace {

// Longer profiles are not read; the colours then stay as stored.
const qint64 profileSizeLimit = 1 << 20;

// The other formats that the toolkit reads for the image area: raster
// formats that hold all their pixels. A vector picture may name other
// files, which the toolkit would open.
const QList<QByteArray> otherFormats{"png", "jpeg", "gif", "ico", "cur", "pbm", "pgm",
                                     "ppm", "xbm", "xpm", "tiff", "webp"};

QString unrecognisedReason()
{
    return PictureReader::tr("Image illisible : son format n'est pas reconnu.");
}

// Where a bitmap's embedded stream ends: as its size field says, or at the
// file's end.
qint64 embeddedStreamEnd(QIODevice &file, const BitmapFormat &format)
{
    const qint64 fileSize = file.size();
    return format.pixelDataSize > 0 && format.pixelOffset + format.pixelDataSize <= fileSize
               ? format.pixelOffset + format.pixelDataSize
               : fileSize;
}

// The size of the picture that `reader` decodes, turned as the picture
// asks where the reader turns it.
QSize decodedSize(QImageReader &reader)
{
    const QSize size = reader.size();
    const bool turned = reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
    return turned ? size.transposed() : size;
}

const char *embeddedFormat(const BitmapFormat &format)
{
    return format.coding == BitmapFormat::Coding::Jpeg ? "jpeg" : "png";
}

} // namespace

QString PictureReader::damagedReason()
{
    return tr("Image illisible : ses données sont abîmées ou incomplètes.");
}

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
        if (!otherFormats.contains(reader.format())) {
            m_error = unrecognisedReason();
            return {};
        }
        return readWithToolkit(reader);
    }
    case BitmapFormat::Status::Unrecognised:
        m_error = unrecognisedReason();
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
    convertToSrgb(colourSpaceOf(m_file, format), &image);
    return image;
}

// The picture is the stream's own, in its own orientation, whatever the
// bitmap's headers say of it.
QImage PictureReader::readEmbedded(const BitmapFormat &format)
{
    FileRange stream(m_file, format.pixelOffset, embeddedStreamEnd(m_file, format));
    QImageReader reader(&stream, embeddedFormat(format));
    return readWithToolkit(reader);
}

QSize PictureReader::toolkitPictureSize()
{
    BitmapFormat format;
    switch (BitmapFormat::read(m_file, &format)) {
    case BitmapFormat::Status::Read: {
        if (format.coding != BitmapFormat::Coding::Jpeg && format.coding != BitmapFormat::Coding::Png)
            return {};
        FileRange stream(m_file, format.pixelOffset, embeddedStreamEnd(m_file, format));
        QImageReader reader(&stream, embeddedFormat(format));
        return decodedSize(reader);
    }
    case BitmapFormat::Status::OtherFormat: {
        if (!m_file.seek(0))
            return {};
        QImageReader reader(&m_file);
        return otherFormats.contains(reader.format()) ? decodedSize(reader) : QSize();
    }
    default:
        return {};
    }
}

QImage PictureReader::readWithToolkit(QImageReader &reader)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 has a process-wide limit of its own, lower by default: the
    // pictures that this one lets through must decode. Set once, as the
    // view's thread decodes too.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(int(decodedSizeLimit >> 20));
        return true;
    }();
    Q_UNUSED(limitSet)
#endif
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
        m_error = damagedReason();
        return {};
    }
    if (reader.clipRect().isNull() || reader.clipRect().size() == size)
        m_whole = image;
    const QRect shown = image.rect().intersected(visible);
    return shown == image.rect() ? image : image.copy(shown);
}

QColorSpace PictureReader::colourSpaceOf(QIODevice &file, const BitmapFormat &format)
{
    if (format.profileSize <= 0 || format.profileSize > profileSizeLimit || !file.seek(format.profileOffset))
        return {};
    return QColorSpace::fromIccProfile(file.read(format.profileSize));
}

void PictureReader::convertToSrgb(const QColorSpace &space, QImage *image)
{
    if (!space.isValid())
        return;
    image->setColorSpace(space);
    image->convertToColorSpace(QColorSpace::SRgb);
    // The conversion gives colours to transparent pixels too: the pixels
    // that the file does not define must stay the same on every open.
    for (int y = 0; y < image->height(); ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image->scanLine(y));
        for (int x = 0; x < image->width(); ++x) {
            if (qAlpha(pixels[x]) == 0)
                pixels[x] = 0;
        }
    }
}
