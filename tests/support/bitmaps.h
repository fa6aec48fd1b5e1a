#ifndef BITMAPS_H
#define BITMAPS_H

// Small Windows bitmaps written byte by byte, for the tests.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

namespace bitmaps {

inline void putLe16(QByteArray &bytes, int offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

inline void putLe32(QByteArray &bytes, int offset, quint32 value)
{
    qToLittleEndian(value, bytes.data() + offset);
}

// A 54-byte header (file header and 40-byte information header) with the
// given size, width and height fields and 24 bits per pixel.
inline QByteArray header(quint32 size, qint32 width, qint32 height)
{
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 2, size);
    putLe32(bytes, 10, 54);
    putLe32(bytes, 14, 40);
    putLe32(bytes, 18, quint32(width));
    putLe32(bytes, 22, quint32(height));
    putLe16(bytes, 26, 1);
    putLe16(bytes, 28, 24);
    return bytes;
}

// A complete bottom-up 24-bit bitmap of the image.
inline QByteArray fromImage(const QImage &image)
{
    // Bitmaps store each pixel blue first, each row padded to 4 bytes.
    const QImage bgr = image.convertToFormat(QImage::Format_RGB888).rgbSwapped();
    const int rowSize = (image.width() * 3 + 3) / 4 * 4;
    const quint32 size = quint32(54 + rowSize * image.height());
    QByteArray bytes = header(size, image.width(), image.height());
    for (int y = image.height() - 1; y >= 0; --y) {
        bytes.append(reinterpret_cast<const char *>(bgr.constScanLine(y)), image.width() * 3);
        bytes.append(rowSize - image.width() * 3, '\0');
    }
    return bytes;
}

// A complete bottom-up 24-bit bitmap filled with one colour.
inline QByteArray filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    return fromImage(image);
}

// A 26-byte file with the 12-byte OS/2 1.x information header: 16-bit width
// and height, one plane, 24 bits per pixel, no pixels.
inline QByteArray os2Header(quint16 width, quint16 height)
{
    QByteArray bytes(26, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 2, 26);
    putLe32(bytes, 10, 26);
    putLe32(bytes, 14, 12);
    putLe16(bytes, 18, width);
    putLe16(bytes, 20, height);
    putLe16(bytes, 22, 1);
    putLe16(bytes, 24, 24);
    return bytes;
}

// The forms of bitmap that crafted() writes.
struct Form
{
    int width = 1;
    int height = 1;            // negative for a top-down bitmap
    int bitsPerPixel = 24;
    quint32 compression = 0;   // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    int infoHeaderSize = 40;   // 12 (OS/2 1.x), 40, 108 or 124
    quint32 coloursUsed = 0;   // 0: a full palette up to 8 bits, none above
};

// A bitmap of the given form whose pixels, palette indices or run lengths
// follow a pattern that differs from pixel to pixel and from row to row.
inline QByteArray crafted(const Form &form)
{
    const bool os2 = form.infoHeaderSize == 12;
    const int bits = form.bitsPerPixel;
    const int height = qAbs(form.height);
    const int paletteColours = form.coloursUsed ? int(form.coloursUsed) : bits <= 8 ? 1 << bits : 0;
    const int masksAfterHeader = form.compression == 3 && form.infoHeaderSize == 40 ? 12 : 0;
    const int pixelOffset = 14 + form.infoHeaderSize + masksAfterHeader
                            + paletteColours * (os2 ? 3 : 4);

    QByteArray bytes(pixelOffset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe32(bytes, 10, quint32(pixelOffset));
    putLe32(bytes, 14, quint32(form.infoHeaderSize));
    if (os2) {
        putLe16(bytes, 18, quint16(form.width));
        putLe16(bytes, 20, quint16(height));
        putLe16(bytes, 22, 1);
        putLe16(bytes, 24, quint16(bits));
    } else {
        putLe32(bytes, 18, quint32(form.width));
        putLe32(bytes, 22, quint32(form.height));
        putLe16(bytes, 26, 1);
        putLe16(bytes, 28, quint16(bits));
        putLe32(bytes, 30, form.compression);
        putLe32(bytes, 46, form.coloursUsed);
    }
    if (form.compression == 3) {
        // Red, green and blue masks, after a 40-byte header or inside a longer one.
        const bool sixteen = bits == 16;
        putLe32(bytes, 54, sixteen ? 0xF800 : 0x00FF0000);
        putLe32(bytes, 58, sixteen ? 0x07E0 : 0x0000FF00);
        putLe32(bytes, 62, sixteen ? 0x001F : 0x000000FF);
    }
    const int paletteAt = 14 + form.infoHeaderSize + masksAfterHeader;
    for (int i = 0; i < paletteColours; ++i) {
        const int entry = paletteAt + i * (os2 ? 3 : 4);
        bytes[entry] = char(i * 37);
        bytes[entry + 1] = char(255 - i * 11);
        bytes[entry + 2] = char(i * 71 + 5);
    }

    auto pattern = [](int x, int y) { return quint8(x * 7 + y * 13 + (x * y) / 5); };
    if (form.compression == 1 || form.compression == 2) {
        // Runs of two pixels, then an end of line; an end of picture last.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < form.width; x += 2) {
                bytes.append(char(qMin(2, form.width - x)));
                const quint8 index = pattern(x, y) % paletteColours;
                bytes.append(char(form.compression == 2 ? (index << 4) | ((index + 1) % 16) : index));
            }
            bytes.append(2, '\0');
        }
        bytes.append('\0');
        bytes.append('\1');
    } else {
        const int rowSize = (form.width * bits + 31) / 32 * 4;
        for (int y = 0; y < height; ++y) {
            QByteArray row(rowSize, '\0');
            for (int i = 0; i < (form.width * bits + 7) / 8; ++i)
                row[i] = char(pattern(i, y));
            bytes.append(row);
        }
    }
    putLe32(bytes, 2, quint32(bytes.size()));
    if (!os2)
        putLe32(bytes, 34, quint32(bytes.size() - pixelOffset));
    return bytes;
}

// CSType of a 124-byte information header.
constexpr quint32 profileEmbedded = 0x4D424544; // "MBED"
constexpr quint32 profileLinked = 0x4C494E4B;   // "LINK"
constexpr quint32 sRgbColourSpace = 0x73524742; // "sRGB"

// The parts of a bitmap of any form, in the order assemble() writes them:
// file header, information header, masks, palette, a gap, the pixel data
// and, in a 124-byte header's bitmap, an ICC profile.
struct Parts
{
    int infoHeaderSize = 40;   // 12 (OS/2 1.x), 16 to 64 (OS/2 2.x; 40, 52, 56: Windows), 108, 124
    qint32 width = 1;
    qint32 height = 1;         // negative for a top-down bitmap
    int bitsPerPixel = 24;
    quint32 compression = 0;
    // Red, green, blue and maybe alpha, written from byte 54 on: inside a
    // header of 52 bytes or more, after it when it is shorter.
    QVector<quint32> masks;
    QVector<QRgb> palette;     // entries as written: qAlpha() is the 4th byte
    quint32 coloursUsed = 0;
    int gap = 0;               // bytes between the palette and the pixel data
    QByteArray pixels;         // rows or a compressed stream
    qint64 imageSize = -1;     // the image-size field; -1: the pixel data's size
    quint32 colourSpace = sRgbColourSpace;
    QByteArray profile;        // after the pixel data, for profileEmbedded or profileLinked
};

inline int paletteOffset(const Parts &parts)
{
    const int headerEnd = 14 + parts.infoHeaderSize;
    return parts.masks.isEmpty() ? headerEnd : qMax(headerEnd, 54 + 4 * int(parts.masks.size()));
}

inline int paletteEntrySize(const Parts &parts)
{
    return parts.infoHeaderSize == 12 ? 3 : 4;
}

inline int pixelOffset(const Parts &parts)
{
    return paletteOffset(parts) + int(parts.palette.size()) * paletteEntrySize(parts) + parts.gap;
}

// The bitmap file. Fields that lie past the information header's length
// are not written: an OS/2 2.x header of 16 bytes has no compression field.
inline QByteArray assemble(const Parts &parts)
{
    const int size = parts.infoHeaderSize;
    QByteArray info(124, '\0');
    putLe32(info, 0, quint32(size));
    if (size == 12) {
        putLe16(info, 4, quint16(parts.width));
        putLe16(info, 6, quint16(parts.height));
        putLe16(info, 8, 1);
        putLe16(info, 10, quint16(parts.bitsPerPixel));
    } else {
        putLe32(info, 4, quint32(parts.width));
        putLe32(info, 8, quint32(parts.height));
        putLe16(info, 12, 1);
        putLe16(info, 14, quint16(parts.bitsPerPixel));
        putLe32(info, 16, parts.compression);
        putLe32(info, 20, quint32(parts.imageSize < 0 ? parts.pixels.size() : parts.imageSize));
        putLe32(info, 24, 2835);
        putLe32(info, 28, 2835);
        putLe32(info, 32, parts.coloursUsed);
        putLe32(info, 56, parts.colourSpace);
        putLe32(info, 108, 4);   // rendering intent: perceptual
    }

    QByteArray bytes(14, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    bytes += info.left(size);
    for (int i = 0; i < parts.masks.size(); ++i) {
        const int offset = 54 + 4 * i;
        if (offset + 4 > bytes.size())
            bytes.append(4, '\0');
        putLe32(bytes, offset, parts.masks[i]);
    }
    for (QRgb entry : parts.palette) {
        bytes.append(char(qBlue(entry)));
        bytes.append(char(qGreen(entry)));
        bytes.append(char(qRed(entry)));
        if (size != 12)
            bytes.append(char(qAlpha(entry)));
    }
    bytes.append(parts.gap, '\x5A');
    putLe32(bytes, 10, quint32(bytes.size()));
    bytes += parts.pixels;
    if (size == 124 && !parts.profile.isEmpty()) {
        putLe32(bytes, 14 + 112, quint32(bytes.size() - 14));
        putLe32(bytes, 14 + 116, quint32(parts.profile.size()));
        bytes += parts.profile;
    }
    putLe32(bytes, 2, quint32(bytes.size()));
    return bytes;
}

// Rows of stored values as a bitmap holds them: value(x, y) for column x
// and row y counted from the top; below 8 bits the leftmost pixel in the
// high bits, above it little-endian (24 bits: 0xRRGGBB); each row padded to
// 4 bytes; the bottom row first unless the height is negative.
inline QByteArray packRows(int width, int height, int bits,
                           const std::function<quint64(int x, int y)> &value)
{
    const int rows = qAbs(height);
    const int stride = int((qint64(width) * bits + 31) / 32 * 4);
    QByteArray bytes(stride * rows, '\0');
    for (int r = 0; r < rows; ++r) {
        const int y = height < 0 ? r : rows - 1 - r;
        char *row = bytes.data() + r * stride;
        for (int x = 0; x < width; ++x) {
            const quint64 stored = value(x, y);
            if (bits < 8) {
                const int bit = x * bits;
                row[bit / 8] = char(row[bit / 8] | (stored & ((1u << bits) - 1)) << (8 - bits - bit % 8));
            } else {
                for (int i = 0; i < bits / 8; ++i)
                    row[x * (bits / 8) + i] = char(stored >> (8 * i));
            }
        }
    }
    return bytes;
}

// A run-length stream written code by code: RLE8 (8), RLE4 (4) or RLE24 (24).
class RunLengths
{
public:
    explicit RunLengths(int bits) : m_bits(bits) {}

    // `count` pixels of `value`: an index; at 4 bits two indices that
    // alternate, the high nibble first; at 24 bits a colour 0xRRGGBB.
    void run(int count, quint32 value)
    {
        m_bytes.append(char(count));
        if (m_bits == 24)
            appendColour(value);
        else
            m_bytes.append(char(value));
    }
    // 3 to 255 pixels given one by one, padded to an even byte count.
    void literal(const QVector<quint32> &values)
    {
        m_bytes.append('\0');
        m_bytes.append(char(values.size()));
        const int start = int(m_bytes.size());
        for (int i = 0; i < values.size(); ++i) {
            if (m_bits == 24)
                appendColour(values[i]);
            else if (m_bits == 8)
                m_bytes.append(char(values[i]));
            else if (i % 2 == 0)
                m_bytes.append(char(values[i] << 4));
            else
                m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | (values[i] & 15));
        }
        if ((m_bytes.size() - start) % 2)
            m_bytes.append('\0');
    }
    void endOfLine() { m_bytes.append(2, '\0'); }
    // Codes written by another stream of the same kind.
    void append(const QByteArray &codes) { m_bytes += codes; }
    void endOfBitmap() { m_bytes.append('\0').append('\1'); }
    void delta(int right, int up) { m_bytes.append('\0').append('\2').append(char(right)).append(char(up)); }

    int bits() const { return m_bits; }
    const QByteArray &bytes() const { return m_bytes; }

private:
    void appendColour(quint32 colour)
    {
        m_bytes.append(char(colour)).append(char(colour >> 8)).append(char(colour >> 16));
    }

    int m_bits;
    QByteArray m_bytes;
};

// Rows coded with the one-dimensional code of ITU-T T.4 (Huffman 1D), bits
// from the most significant: each row an end-of-line code, then run lengths
// alternately white and black, starting with white (a white run of 0 when
// the row starts black).
class FaxRows
{
public:
    void row(const QVector<int> &runs)
    {
        put(endOfLineCode);
        for (int i = 0; i < runs.size(); ++i) {
            const bool black = i % 2;
            int run = runs[i];
            Q_ASSERT(run < 1792);
            if (run >= 64) {
                put(makeUpCode(black, run / 64));
                run %= 64;
            }
            put(terminatingCode(black, run));
        }
    }

    // Six end-of-line codes: the end of the stream.
    void close()
    {
        for (int i = 0; i < 6; ++i)
            put(endOfLineCode);
    }

    const QByteArray &bytes() const { return m_bytes; }

private:
    static constexpr const char *endOfLineCode = "000000000001";

    static const char *terminatingCode(bool black, int run)
    {
        static const char *const white[64] = {
            "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111", "10011", "10100",
            "00111", "01000", "001000", "000011", "110100", "110101", "101010", "101011", "0100111",
            "0001100", "0001000", "0010111", "0000011", "0000100", "0101000", "0101011", "0010011",
            "0100100", "0011000", "00000010", "00000011", "00011010", "00011011", "00010010",
            "00010011", "00010100", "00010101", "00010110", "00010111", "00101000", "00101001",
            "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
            "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101",
            "01011000", "01011001", "01011010", "01011011", "01001010", "01001011", "00110010",
            "00110011", "00110100"};
        static const char *const blackCodes[64] = {
            "0000110111", "010", "11", "10", "011", "0011", "0010", "00011", "000101", "000100",
            "0000100", "0000101", "0000111", "00000100", "00000111", "000011000", "0000010111",
            "0000011000", "0000001000", "00001100111", "00001101000", "00001101100", "00000110111",
            "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
            "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
            "000001101011", "000011010010", "000011010011", "000011010100", "000011010101",
            "000011010110", "000011010111", "000001101100", "000001101101", "000011011010",
            "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
            "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
            "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
            "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
            "000001100111"};
        return black ? blackCodes[run] : white[run];
    }

    // The code of a run of 64 x `sixtyFours` pixels.
    static const char *makeUpCode(bool black, int sixtyFours)
    {
        static const char *const white[27] = {
            "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
            "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
            "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
            "011011011", "010011000", "010011001", "010011010", "011000", "010011011"};
        static const char *const blackCodes[27] = {
            "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
            "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
            "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
            "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
            "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
            "0000001100100", "0000001100101"};
        return black ? blackCodes[sixtyFours - 1] : white[sixtyFours - 1];
    }

    void put(const char *code)
    {
        for (; *code; ++code, ++m_bitCount) {
            if (m_bitCount % 8 == 0)
                m_bytes.append('\0');
            if (*code == '1')
                m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | 0x80 >> (m_bitCount % 8));
        }
    }

    QByteArray m_bytes;
    qint64 m_bitCount = 0;
};

// A picture encoded as a whole file in a format the toolkit writes, such
// as "png" or "jpg": the stream that a bitmap may embed.
inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot write a %s stream: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// The colours that bitmaps stand for, as the expected pixels of the tests.

// A mask's channel scaled from its width to 8 bits, rounded; the mask is
// not 0.
inline int scaledChannel(quint32 pixel, quint32 mask)
{
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    const quint64 maximum = mask >> shift;
    const quint64 value = (pixel & mask) >> shift;
    return int((value * 255 * 2 + maximum) / (2 * maximum));
}

// A pixel through red, green, blue and alpha masks: a channel without mask
// is 0, a pixel without alpha mask opaque.
inline QRgb maskedColour(quint32 pixel, quint32 red, quint32 green, quint32 blue, quint32 alpha)
{
    auto channel = [pixel](quint32 mask, int none) { return mask ? scaledChannel(pixel, mask) : none; };
    return qRgba(channel(red, 0), channel(green, 0), channel(blue, 0), channel(alpha, 255));
}

// A 64-bit pixel's colour channel, a signed 2.13 fixed-point number in
// linear light, in sRGB.
inline int srgbChannel(qint16 value)
{
    const double linear = qBound(0.0, value / 8192.0, 1.0);
    const double srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return int(std::lround(255 * srgb));
}

// A 64-bit pixel's alpha, taken linearly.
inline int linearAlpha(qint16 value)
{
    return int(std::lround(255 * qBound(0.0, value / 8192.0, 1.0)));
}

// A 64-bit pixel: blue, green, red and alpha from the lowest bits up.
inline QRgb wideColour(quint64 pixel)
{
    auto field = [pixel](int i) { return qint16(quint16(pixel >> (16 * i))); };
    return qRgba(srgbChannel(field(2)), srgbChannel(field(1)), srgbChannel(field(0)), linearAlpha(field(3)));
}

// What a stored value stands for in a bitmap, by the format's colour rules,
// read from the bitmap's own bytes: its header, masks and palette.
inline std::function<QRgb(quint64)> colourRule(const QByteArray &bytes)
{
    auto le32 = [&bytes](int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); };
    const int headerSize = int(le32(14));
    const bool os2 = headerSize == 12;
    const bool windows = QVector<int>{40, 52, 56, 108, 124}.contains(headerSize);
    const int bits = qFromLittleEndian<quint16>(bytes.constData() + (os2 ? 24 : 28));
    const quint32 compression = headerSize >= 20 ? le32(30) : 0;

    if (bits <= 8) {
        const int paletteAt = 14 + headerSize;
        const int entrySize = os2 ? 3 : 4;
        const quint32 used = headerSize >= 36 ? le32(46) : 0;
        const qint64 count = std::min<qint64>({used ? qint64(used) : 1 << bits, 1 << bits,
                                               qMax(0, int(le32(10)) - paletteAt) / entrySize});
        QVector<QRgb> palette;
        for (int i = 0; i < count; ++i) {
            const uchar *entry = reinterpret_cast<const uchar *>(bytes.constData()) + paletteAt + i * entrySize;
            palette << qRgb(entry[2], entry[1], entry[0]);
        }
        return [palette](quint64 index) {
            return index < quint64(palette.size()) ? palette[int(index)] : qRgb(0, 0, 0);
        };
    }
    if (bits == 24)
        return [](quint64 value) { return QRgb(0xFF000000 | value); };
    if (bits == 64)
        return wideColour;

    quint32 red = bits == 16 ? 0x7C00 : 0xFF0000;
    quint32 green = bits == 16 ? 0x03E0 : 0xFF00;
    quint32 blue = bits == 16 ? 0x001F : 0xFF;
    quint32 alpha = 0;
    if (windows && (compression == 3 || compression == 6)) {
        red = le32(54);
        green = le32(58);
        blue = le32(62);
        alpha = compression == 6 || headerSize >= 56 ? le32(66) : 0;
    }
    return [=](quint64 value) { return maskedColour(quint32(value), red, green, blue, alpha); };
}

inline QString hexColour(QRgb pixel)
{
    return QString("#%1").arg(pixel, 8, 16, QChar('0'));
}

// Where `got` differs from `expected` by more than `tolerance` in a
// channel, the first such pixel; empty where it does not. Where `expected`
// is 0 (not defined), `got` is 0 too.
inline QString firstDifference(const QImage &got, const QImage &expected, int tolerance)
{
    if (got.size() != expected.size())
        return QString("size %1 x %2, expected %3 x %4")
            .arg(got.width()).arg(got.height()).arg(expected.width()).arg(expected.height());
    const QImage a = got.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int difference = std::max({qAbs(qAlpha(p) - qAlpha(q)), qAbs(qRed(p) - qRed(q)),
                                             qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
            if (difference > (q == 0 ? 0 : tolerance))
                return QString("pixel (%1, %2): expected %3, got %4")
                    .arg(x).arg(y).arg(hexColour(q), hexColour(p));
        }
    }
    return {};
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes the bytes to the file `name` in `dir` and returns its path.
inline QString writeIn(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    if (!write(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace bitmaps

#endif // BITMAPS_H
