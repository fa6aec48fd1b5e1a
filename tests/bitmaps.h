#ifndef BITMAPS_H
#define BITMAPS_H

// Small Windows bitmaps written byte by byte, for the tests.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>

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
