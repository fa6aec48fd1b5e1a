#ifndef BITMAPFORMAT_H
#define BITMAPFORMAT_H

#include <QRgb>
#include <QVector>
#include <QtGlobal>

#include <array>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// What the headers of a Windows or OS/2 bitmap say about its pixels: every
// header form, read into one description.
//
// | header                       | compression: coding (bits a pixel)                      |
// |------------------------------|---------------------------------------------------------|
// | OS/2 1.x (12 bytes)          | none: rows (1, 2, 4, 8, 16, 24, 32, 64)                 |
// | OS/2 2.x (16 to 64 bytes,    | 0 rows (as above), 1 RLE8 (8), 2 RLE4 (4),              |
// |   but 40, 52, 56)            | 3 Huffman 1D (1), 4 RLE24 (24)                          |
// | Windows 40, 52, 56, 108, 124 | 0 rows (as above), 1 RLE8 (8), 2 RLE4 (4), 3 bit fields |
// |                              | and 6 alpha bit fields (16, 32), 4 JPEG, 5 PNG          |
//
// Rows may be stored top-down (a negative height); RLE and Huffman streams
// run bottom-up only. Masks count with bit fields only; the 52-, 56-, 108-
// and 124-byte headers hold them, a 40-byte one is followed by them.
struct BitmapFormat
{
    enum class Coding { Rows, Rle8, Rle4, Rle24, Huffman1D, Jpeg, Png };
    // Read; another format than a bitmap's, for the toolkit to try; a file
    // that merely starts like a bitmap; a variant outside the table; headers
    // that contradict themselves or the file.
    enum class Status { Read, OtherFormat, Unrecognised, Unsupported, Damaged };

    // Reads the headers, masks and palette of the bitmap in `file`.
    static Status read(QIODevice &file, BitmapFormat *format);

    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    Coding coding = Coding::Rows;
    qint64 pixelOffset = 0;
    // The size of the pixel data that the header states, 0 when it does not.
    qint64 pixelDataSize = 0;
    // Red, green, blue and alpha masks at 16 and 32 bits a pixel.
    std::array<quint32, 4> masks{};
    QVector<QRgb> palette;
    // An ICC profile stored in the file: where and how long; 0 when none.
    qint64 profileOffset = 0;
    qint64 profileSize = 0;
};

#endif // BITMAPFORMAT_H
