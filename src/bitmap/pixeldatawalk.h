#ifndef PIXELDATAWALK_H
#define PIXELDATAWALK_H

#include <QtGlobal>

#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class HeaderReport;

// What a walk through a bitmap's pixel data finds that its headers cannot
// tell: where a run-length or Huffman stream ends and whether it draws past
// the picture, and the highest palette index the pixels use. The walks
// decode nothing into memory; each asks `cancelled` now and then, and stops
// when it returns true.
struct PixelDataWalk
{
    bool endOfBitmap = false;
    bool endedEarly = false;    // the stream ends before its last row
    qint64 rowsReached = 0;
    bool drawsPast = false;
    qint64 drawsPastOffset = -1; // the first code that draws past the picture
    int highestIndex = -1;
    bool cancelled = false;

    // An RLE8, RLE4 or RLE24 stream.
    static PixelDataWalk runLengths(QIODevice &file, const HeaderReport &report,
                                    const std::function<bool()> &cancelled);
    // A Huffman 1D stream: whether every row is there.
    static PixelDataWalk huffman(QIODevice &file, const HeaderReport &report, const std::function<bool()> &cancelled);
    // Stored rows of 1 to 8 bits a pixel, read a piece of rows at a time.
    static PixelDataWalk indices(QIODevice &file, const HeaderReport &report, const std::function<bool()> &cancelled);
};

#endif // PIXELDATAWALK_H
