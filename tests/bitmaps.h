#ifndef BITMAPS_H
#define BITMAPS_H

// Small Windows bitmaps written byte by byte, for the tests.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>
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

// A complete bottom-up 24-bit bitmap filled with one colour.
inline QByteArray filled(int width, int height, QColor colour)
{
    const int rowSize = (width * 3 + 3) / 4 * 4;
    QByteArray row(rowSize, '\0');
    for (int x = 0; x < width; ++x) {
        row[3 * x] = char(colour.blue());
        row[3 * x + 1] = char(colour.green());
        row[3 * x + 2] = char(colour.red());
    }
    QByteArray bytes = header(quint32(54 + rowSize * height), width, height);
    for (int y = 0; y < height; ++y)
        bytes += row;
    return bytes;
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

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace bitmaps

#endif // BITMAPS_H
