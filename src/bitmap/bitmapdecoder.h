#ifndef BITMAPDECODER_H
#define BITMAPDECODER_H

#include "bitmapformat.h"
#include "huffman1d.h"
#include "pixelcolours.h"

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QVector>

#include <functional>
#include <utility>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class ChunkedInput;

// The picture pixels that an image shows, one image pixel each: the columns
// and the rows it takes, counted from the top-left corner as shown, each
// list increasing.
struct SampleGrid
{
    QVector<qint64> columns;
    QVector<qint64> rows;

    // The part of a picture that an area shows at 1:1 from its top-left corner.
    static SampleGrid topLeft(qint64 width, qint64 height, const QSize &area);
    // The rows `first` to `first + count - 1` of the given columns: a band.
    static SampleGrid band(const QVector<qint64> &columns, qint64 first, int count);
    QSize size() const { return QSize(columns.size(), rows.size()); }
};

// Where a run-length or Huffman stream stands at some of its rows, noted during a pass,
// so that a later decode of any rows starts near them rather than at the
// stream's start. At most `capacity` rows are noted, evenly spaced.
class StreamIndex
{
public:
    struct Checkpoint
    {
        qint64 offset;
        qint64 row;
        qint64 x;
        // Within a byte, for a Huffman stream.
        Huffman1DDecoder::State bits;
    };

    StreamIndex(qint64 streamStart, qint64 storedRows);

    // The last checkpoint at or before stored row `row`.
    Checkpoint before(qint64 row) const;
    // The last checkpoint at or before the byte at `offset`.
    Checkpoint beforeOffset(qint64 offset) const;
    // Notes where the stream stands, when its row is the next one to note.
    void reached(const Checkpoint &checkpoint);

    static constexpr int capacity = 4096;

private:
    qint64 m_spacing;
    QVector<Checkpoint> m_checkpoints;
    mutable QMutex m_mutex;
};

// Decodes pixels of a bitmap's picture from its stored rows or its
// run-length or Huffman stream, reading no more of the file than those
// pixels need (and, of stored rows taken close together, the bytes between
// them: at most twice as many). A pixel that the file does not define is
// fully transparent.
class BitmapDecoder
{
public:
    // The top-left part that an area of the given size shows.
    BitmapDecoder(QIODevice &file, const BitmapFormat &format, const QSize &area);
    // The pixels of a grid, one image pixel each.
    BitmapDecoder(QIODevice &file, const BitmapFormat &format, const SampleGrid &grid);

    // Where a stream's decode starts and what it notes on the way.
    void setIndex(StreamIndex *index) { m_index = index; }
    // Asked once a stored row: a decode that is no longer wanted stops.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Decodes into the memory of `image` when it is an ARGB32 image of the
    // grid's size, rather than into new memory.
    void setImage(QImage image) { m_image = std::move(image); }

    // An ARGB32 image of the grid; a null image when the file holds none of
    // its rows, or when the decode was cancelled.
    QImage decode();

private:
    // Where the grid's columns lie among the picture's.
    class Columns
    {
    public:
        explicit Columns(const QVector<qint64> &columns);
        // The image columns that show picture columns `begin` up to `end`.
        std::pair<int, int> between(qint64 begin, qint64 end) const;
        qint64 at(int index) const { return m_columns.at(index); }
        const qint64 *constData() const { return m_columns.constData(); }
        bool contiguous() const { return m_contiguous; }

    private:
        QVector<qint64> m_columns;
        bool m_contiguous;
    };

    bool readRows();
    void convertRow(const uchar *data, QRgb *pixels, int count) const;
    QRgb convertPixel(const uchar *data, qint64 bit) const;
    bool readRunLengths();
    bool readHuffman();
    bool runColours(ChunkedInput &input, int value, QRgb colours[2]) const;
    bool readLiteral(ChunkedInput &input, int length, QRgb *pixels, qint64 x);
    void fill(QRgb *pixels, qint64 x, qint64 count, const QRgb colours[2]) const;

    qint64 shownRow(qint64 storedRow) const;
    // The image row showing the stored row, or null when the grid has none.
    QRgb *imageRow(qint64 storedRow);
    // The stored rows that the grid takes, the lowest first.
    std::pair<qint64, qint64> storedRows() const;
    bool cancelled() const { return m_cancelled && m_cancelled(); }

    QIODevice &m_file;
    const BitmapFormat &m_format;
    const PixelColours m_colours;
    const SampleGrid m_grid;
    const Columns m_columns;
    StreamIndex *m_index = nullptr;
    std::function<bool()> m_cancelled;
    bool m_wasCancelled = false;
    QImage m_image;
};

#endif // BITMAPDECODER_H
