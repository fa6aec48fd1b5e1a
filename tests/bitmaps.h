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
