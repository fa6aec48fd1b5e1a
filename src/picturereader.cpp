#include "picturereader.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <limits>

// A bitmap whose rows are stored uncompressed is not decoded whole: only the
// rows and columns that the area shows are read from the file, put behind the
// file's own headers, masks and palette, with the width, height and sizes
// made those of the visible part, and that small bitmap goes to the toolkit's
// reader. So the toolkit stays the only pixel decoder, and the colours are
// exactly those of its full decode, while the cost no longer grows with the
// picture. Anything else goes to the toolkit's reader whole.

namespace {

const int fileHeaderSize = 14;
const int os2InfoHeaderSize = 12;
// Headers, masks and palette of the bitmaps read in part, with room to spare.
const qint64 headersLimit = 64 * 1024;
// Longest information header that the toolkit reads.
const int longestInfoHeaderSize = 124;

enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

quint16 le16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

// Bytes of one stored row: rows are padded to a multiple of 4 bytes.
qint64 rowSizeOf(qint64 width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

quint32 le32(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

void putLe16(QByteArray &bytes, int offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

void putLe32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// The information header forms that the toolkit reads: OS/2 1.x and 2.x,
// and the Windows forms of 40, 108 and 124 bytes.
bool isKnownInfoHeaderSize(quint32 size)
{
    return size == os2InfoHeaderSize || size == 40 || size == 64 || size == 108
           || size == longestInfoHeaderSize;
}

// The forms that the toolkit does not read: OS/2 2.x shortened to 16 bytes,
// and the Windows forms of 52 and 56 bytes.
bool isOtherInfoHeaderSize(quint32 size)
{
    return size == 16 || size == 52 || size == 56;
}

// Whether the toolkit reads bitmaps of this header form, bit depth and
// compression, from at least the file header and the header's size field.
bool isReadableVariant(const QByteArray &headers)
{
    const quint32 infoSize = le32(headers, fileHeaderSize);
    const bool os2 = infoSize == os2InfoHeaderSize;
    const int bitsAt = os2 ? 24 : 28;
    if (!isKnownInfoHeaderSize(infoSize) || headers.size() < bitsAt + 2)
        return false;
    const quint16 bits = le16(headers, bitsAt);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (os2 || headers.size() < 34)
        return true;
    // Masks go with 16 and 32 bits only; OS/2 2.x calls this compression Huffman.
    const quint32 compression = le32(headers, 30);
    return compression == Rgb || compression == Rle8 || compression == Rle4
           || (compression == BitFields && (bits == 16 || bits == 32));
}

// The size of the picture that a bitmap's headers claim, when they are of a
// form that the toolkit reads.
QSize claimedSize(const QByteArray &headers)
{
    if (!headers.startsWith("BM") || headers.size() < 26 || !isReadableVariant(headers))
        return {};
    if (le32(headers, fileHeaderSize) == os2InfoHeaderSize)
        return QSize(le16(headers, 18), le16(headers, 20));
    const qint64 height = qint32(le32(headers, 22));
    return QSize(qint32(le32(headers, 18)), int(std::min<qint64>(qAbs(height), std::numeric_limits<int>::max())));
}

// What the headers of a bitmap with uncompressed rows say about its pixels.
struct Layout
{
    bool os2 = false;
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    qint64 pixelOffset = 0;
    qint64 rowSize = 0;
};

// Reads the layout from `headers`, all the bytes before the pixel data.
// False for compressed bitmaps, for forms that the toolkit does not read,
// and for headers that contradict themselves.
bool readLayout(const QByteArray &headers, Layout *layout)
{
    if (headers.size() < fileHeaderSize + 4 || !headers.startsWith("BM"))
        return false;
    const quint32 infoSize = le32(headers, fileHeaderSize);
    if (!isKnownInfoHeaderSize(infoSize) || headers.size() < qint64(fileHeaderSize) + infoSize)
        return false;

    Layout l;
    l.pixelOffset = le32(headers, 10);
    if (l.pixelOffset != headers.size())
        return false;
    quint32 compression = Rgb;
    quint32 colours = 0;
    int paletteEntrySize = 4;
    qint64 heightField;
    if (infoSize == os2InfoHeaderSize) {
        l.os2 = true;
        l.width = le16(headers, 18);
        heightField = le16(headers, 20);
        l.bitsPerPixel = le16(headers, 24);
        paletteEntrySize = 3;
        // The toolkit may read these two as signed.
        if (l.width > std::numeric_limits<qint16>::max()
            || heightField > std::numeric_limits<qint16>::max())
            return false;
    } else {
        l.width = qint32(le32(headers, 18));
        heightField = qint32(le32(headers, 22));
        l.bitsPerPixel = le16(headers, 28);
        compression = le32(headers, 30);
        colours = le32(headers, 46);
    }
    if (l.width <= 0 || heightField == 0 || heightField == std::numeric_limits<qint32>::min())
        return false;
    l.topDown = heightField < 0;
    l.height = qAbs(heightField);

    qint64 masksSize = 0;
    switch (l.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
        if (compression != Rgb)
            return false;
        break;
    case 16:
    case 32:
        if (l.os2)
            return false;
        // The shorter information headers are followed by their masks; the
        // longer ones hold them.
        if (compression == BitFields)
            masksSize = infoSize < 108 ? 12 : 0;
        else if (compression != Rgb)
            return false;
        break;
    default:
        return false;
    }

    // The toolkit reads a palette at 8 bits a pixel or fewer only.
    const qint64 paletteColours = l.bitsPerPixel > 8 ? 0 : colours == 0 ? 1 << l.bitsPerPixel : colours;
    if (paletteColours > 256)
        return false;
    if (fileHeaderSize + infoSize + masksSize + paletteColours * paletteEntrySize > l.pixelOffset)
        return false;

    l.rowSize = rowSizeOf(l.width, l.bitsPerPixel);
    *layout = l;
    return true;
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
    const QByteArray headers = readHeaders();
    const QImage visible = readVisibleRows(headers);
    return visible.isNull() ? readWhole(headers) : visible;
}

// The bytes before a bitmap's pixel data, or its file and information
// headers when the pixel data lies too far; the first bytes of other files.
QByteArray PictureReader::readHeaders()
{
    if (!m_file.seek(0))
        return {};
    QByteArray headers = m_file.read(fileHeaderSize);
    if (headers.size() < fileHeaderSize || !headers.startsWith("BM"))
        return headers;
    const quint32 pixelOffset = le32(headers, 10);
    const qint64 end = pixelOffset > fileHeaderSize && pixelOffset <= headersLimit
                           ? pixelOffset
                           : fileHeaderSize + longestInfoHeaderSize;
    headers += m_file.read(end - fileHeaderSize);
    return headers;
}

QImage PictureReader::readVisibleRows(const QByteArray &headers)
{
    Layout layout;
    if (!readLayout(headers, &layout))
        return {};
    // Rows missing from a cut file are the toolkit's to deal with.
    const qint64 pixelBytes = m_file.size() - layout.pixelOffset;
    if (pixelBytes < 0 || layout.height > pixelBytes / layout.rowSize)
        return {};

    const qint64 visibleWidth = std::min<qint64>(layout.width, m_area.width());
    const qint64 visibleHeight = std::min<qint64>(layout.height, m_area.height());
    const qint64 visibleRowBytes = (visibleWidth * layout.bitsPerPixel + 7) / 8;
    const qint64 smallRowSize = rowSizeOf(visibleWidth, layout.bitsPerPixel);

    QByteArray small = headers;
    small.reserve(int(small.size() + smallRowSize * visibleHeight));
    // The visible rows are the top ones: the first stored in a top-down
    // bitmap, the last in a bottom-up one. Both keep their order.
    const qint64 firstRow = layout.topDown ? 0 : layout.height - visibleHeight;
    for (qint64 row = firstRow; row < firstRow + visibleHeight; ++row) {
        if (!m_file.seek(layout.pixelOffset + row * layout.rowSize))
            return {};
        const QByteArray bytes = m_file.read(visibleRowBytes);
        if (bytes.size() != visibleRowBytes)
            return {};
        small += bytes;
        small += QByteArray(int(smallRowSize - visibleRowBytes), '\0');
    }

    putLe32(small, 2, quint32(small.size()));
    if (layout.os2) {
        putLe16(small, 18, quint16(visibleWidth));
        putLe16(small, 20, quint16(visibleHeight));
    } else {
        putLe32(small, 18, quint32(visibleWidth));
        putLe32(small, 22, quint32(layout.topDown ? -visibleHeight : visibleHeight));
        if (le32(small, 34) != 0)
            putLe32(small, 34, quint32(smallRowSize * visibleHeight));
    }

    QBuffer buffer(&small);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "bmp").read();
}

QImage PictureReader::readWhole(const QByteArray &headers)
{
    if (!m_file.seek(0)) {
        m_error = tr("Image illisible : %1").arg(m_file.errorString());
        return {};
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 has a process-wide limit of its own, lower by default: the
    // pictures that this one lets through must decode.
    QImageReader::setAllocationLimit(int(decodedSizeLimit >> 20));
#endif
    QImageReader reader(&m_file);
    // Asked before reading, while the file is where the reader can tell.
    const bool knownFormat = !reader.format().isEmpty();
    // Some readers decode the whole picture to tell its size: asked once.
    QSize size = reader.size();
    if (!size.isValid())
        size = claimedSize(headers);
    if (size.isValid() && qint64(size.width()) * size.height() > decodedSizeLimit / 4) {
        m_error = tr("Image trop grande pour être affichée : %1 × %2 pixels.")
                      .arg(size.width())
                      .arg(size.height());
        return {};
    }

    const QImage image = reader.read();
    if (image.isNull()) {
        m_error = unreadableReason(knownFormat, headers);
        return {};
    }
    const QRect visible = image.rect().intersected(QRect(QPoint(0, 0), m_area));
    return visible == image.rect() ? image : image.copy(visible);
}

QString PictureReader::unreadableReason(bool knownFormat, const QByteArray &headers) const
{
    if (headers.startsWith("BM") && headers.size() >= fileHeaderSize + 4) {
        const quint32 infoSize = le32(headers, fileHeaderSize);
        if (isOtherInfoHeaderSize(infoSize)
            || (isKnownInfoHeaderSize(infoSize) && !isReadableVariant(headers)))
            return tr("Image illisible : cette variante du format BMP n'est pas prise en charge.");
        // A file that only starts with "BM" has a header size that no
        // bitmap has.
        knownFormat = infoSize >= os2InfoHeaderSize && infoSize <= longestInfoHeaderSize;
    }
    if (!knownFormat)
        return tr("Image illisible : son format n'est pas reconnu.");
    return tr("Image illisible : ses données sont abîmées ou incomplètes.");
}
