#include "bitmapdecoder.h"

#include "chunkedinput.h"
#include "huffman1d.h"

#include <QByteArray>
#include <QIODevice>
#include <QVector>

#include <algorithm>

namespace {

// Bytes of one stored row: rows are padded to a multiple of 4 bytes.
qint64 rowSizeOf(qint64 width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Run-length escape codes, after a zero count.
enum Escape { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };

} // namespace

BitmapDecoder::BitmapDecoder(QIODevice &file, const BitmapFormat &format, const QSize &area) :
    m_file(file),
    m_format(format),
    m_colours(format),
    m_image(int(std::min<qint64>(format.width, area.width())),
            int(std::min<qint64>(format.height, area.height())), QImage::Format_ARGB32)
{
    m_image.fill(Qt::transparent);
}

QImage BitmapDecoder::decode()
{
    switch (m_format.coding) {
    case BitmapFormat::Coding::Rle8:
    case BitmapFormat::Coding::Rle4:
    case BitmapFormat::Coding::Rle24:
        readRunLengths();
        return m_image;
    case BitmapFormat::Coding::Huffman1D:
        readHuffman();
        return m_image;
    default:
        return readRows() ? m_image : QImage();
    }
}

QRgb *BitmapDecoder::visibleRow(qint64 storedRow)
{
    const qint64 y = m_format.topDown ? storedRow : m_format.height - 1 - storedRow;
    return y >= 0 && y < m_image.height() ? reinterpret_cast<QRgb *>(m_image.scanLine(int(y))) : nullptr;
}

// False when the file ends before the first visible pixel.
bool BitmapDecoder::readRows()
{
    const int bits = m_format.bitsPerPixel;
    const qint64 rowSize = rowSizeOf(m_format.width, bits);
    const int width = m_image.width();
    // Rows past the end of a cut file are left undefined; the row after the
    // complete ones may be there in part.
    const qint64 completeRows = std::max<qint64>(0, m_file.size() - m_format.pixelOffset) / rowSize;
    QByteArray bytes;
    bool anyPixel = false;
    for (int y = 0; y < m_image.height(); ++y) {
        const qint64 storedRow = m_format.topDown ? y : m_format.height - 1 - y;
        if (storedRow > completeRows || !m_file.seek(m_format.pixelOffset + storedRow * rowSize))
            continue;
        bytes = m_file.read((qint64(width) * bits + 7) / 8);
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        // Only the pixels whose bytes are all there.
        const int complete = int(std::min<qint64>(width, qint64(bytes.size()) * 8 / bits));
        anyPixel = anyPixel || complete > 0;
        convertRow(data, reinterpret_cast<QRgb *>(m_image.scanLine(y)), complete);
    }
    return anyPixel;
}

// The colours of the first `count` pixels of a stored row.
void BitmapDecoder::convertRow(const uchar *data, QRgb *pixels, int count) const
{
    const int bits = m_format.bitsPerPixel;
    switch (bits) {
    case 16:
    case 32:
        m_colours.fromMaskedRow(data, bits, pixels, count);
        break;
    case 24:
        for (int x = 0; x < count; ++x)
            pixels[x] = PixelColours::fromBgr(data + x * 3);
        break;
    case 64:
        for (int x = 0; x < count; ++x)
            pixels[x] = PixelColours::fromLinear64(data + x * 8);
        break;
    default: {
        // Palette indices, the leftmost pixel in the high bits of a byte.
        const uint indexMask = (1u << bits) - 1;
        for (int x = 0; x < count; ++x) {
            const int bit = x * bits;
            pixels[x] = m_colours.fromIndex((data[bit / 8] >> (8 - bits - bit % 8)) & indexMask);
        }
        break;
    }
    }
}

// One pass over an RLE8, RLE4 or RLE24 stream, bottom row first; pixels
// outside the visible part are skipped, and a run past a row's end is cut
// there.
void BitmapDecoder::readRunLengths()
{
    ChunkedInput input(m_file, m_format.pixelOffset, m_file.size());
    qint64 x = 0;
    qint64 row = 0;
    while (row < m_format.height) {
        const int count = input.next();
        const int second = input.next();
        if (second < 0)
            return;
        QRgb *pixels = visibleRow(row);
        if (count > 0) {
            QRgb colours[2];
            if (!runColours(input, second, colours))
                return;
            if (pixels) {
                for (qint64 i = x; i < std::min<qint64>(x + count, m_image.width()); ++i)
                    pixels[i] = colours[(i - x) % 2];
            }
            x += count;
            continue;
        }
        switch (second) {
        case EndOfLine:
            x = 0;
            ++row;
            break;
        case EndOfBitmap:
            return;
        case Delta: {
            const int right = input.next();
            const int up = input.next();
            if (up < 0)
                return;
            x += right;
            row += up;
            break;
        }
        default:
            if (!readLiteral(input, second, pixels, x))
                return;
            x += second;
            break;
        }
    }
}

// The colours of a run whose second byte is `value`: one colour, or RLE4's
// two alternating ones.
bool BitmapDecoder::runColours(ChunkedInput &input, int value, QRgb colours[2]) const
{
    switch (m_format.coding) {
    case BitmapFormat::Coding::Rle24: {
        const int green = input.next();
        const int red = input.next();
        colours[0] = colours[1] = qRgb(red, green, value);
        return red >= 0;
    }
    case BitmapFormat::Coding::Rle4:
        colours[0] = m_colours.fromIndex(uint(value) >> 4);
        colours[1] = m_colours.fromIndex(uint(value) & 0xF);
        return true;
    default:
        colours[0] = colours[1] = m_colours.fromIndex(uint(value));
        return true;
    }
}

// A literal run of `length` pixels starting at `x`, padded to an even number
// of bytes; `pixels` is null when its row is not visible.
bool BitmapDecoder::readLiteral(ChunkedInput &input, int length, QRgb *pixels, qint64 x)
{
    const BitmapFormat::Coding coding = m_format.coding;
    const qint64 bytes = coding == BitmapFormat::Coding::Rle8   ? length
                         : coding == BitmapFormat::Coding::Rle4 ? (length + 1) / 2
                                                                 : 3 * qint64(length);
    if (!pixels || x >= m_image.width())
        return input.skip(bytes + bytes % 2);

    int byte = 0;
    for (int i = 0; i < length; ++i) {
        QRgb colour;
        if (coding == BitmapFormat::Coding::Rle24) {
            const int blue = input.next();
            const int green = input.next();
            const int red = input.next();
            if (red < 0)
                return false;
            colour = qRgb(red, green, blue);
        } else if (coding == BitmapFormat::Coding::Rle4 && i % 2 == 1) {
            colour = m_colours.fromIndex(uint(byte) & 0xF);
        } else {
            byte = input.next();
            if (byte < 0)
                return false;
            colour = m_colours.fromIndex(coding == BitmapFormat::Coding::Rle4 ? uint(byte) >> 4 : uint(byte));
        }
        if (x + i < m_image.width())
            pixels[x + i] = colour;
    }
    return bytes % 2 == 0 || input.next() >= 0;
}

void BitmapDecoder::readHuffman()
{
    ChunkedInput input(m_file, m_format.pixelOffset, m_file.size());
    Huffman1DDecoder decoder(input);
    // Pixels of a row that the stream does not define stay undefined.
    const uchar undefined = 0xFF;
    QVector<quint8> indices(m_image.width());
    for (qint64 row = 0; row < m_format.height; ++row) {
        QRgb *pixels = visibleRow(row);
        if (pixels)
            std::fill(indices.begin(), indices.end(), undefined);
        const bool complete = decoder.readRow(m_format.width, indices.data(), pixels ? indices.size() : 0);
        if (pixels) {
            for (int x = 0; x < indices.size(); ++x) {
                if (indices.at(x) != undefined)
                    pixels[x] = m_colours.fromIndex(indices.at(x));
            }
        }
        if (!complete)
            return;
    }
}
