#ifndef BITMAPDECODER_H
#define BITMAPDECODER_H

#include "bitmapformat.h"
#include "pixelcolours.h"

#include <QImage>
#include <QSize>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class ChunkedInput;

// Decodes the top-left part of a bitmap's picture from its stored rows or
// its run-length or Huffman stream, reading no more of the file than that
// part needs. A pixel that the file does not define is fully transparent.
class BitmapDecoder
{
public:
    BitmapDecoder(QIODevice &file, const BitmapFormat &format, const QSize &area);

    // An ARGB32 image of the visible part; a null image when the file holds
    // none of the visible rows.
    QImage decode();

private:
    bool readRows();
    void convertRow(const uchar *data, QRgb *pixels, int count) const;
    void readRunLengths();
    void readHuffman();
    bool runColours(ChunkedInput &input, int value, QRgb colours[2]) const;
    bool readLiteral(ChunkedInput &input, int length, QRgb *pixels, qint64 x);

    // The image row showing the stored row, or null when it is not visible.
    QRgb *visibleRow(qint64 storedRow);

    QIODevice &m_file;
    const BitmapFormat &m_format;
    const PixelColours m_colours;
    QImage m_image;
};

#endif // BITMAPDECODER_H
