#include "bitmapdecoder.h"

#include "chunkedinput.h"
#include "huffman1d.h"

#include <QByteArray>
#include <QIODevice>
#include <QVector>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

namespace {

// Bytes of one stored row: rows are padded to a multiple of 4 bytes.
qint64 rowSizeOf(qint64 width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Run-length escape codes, after a zero count.
enum Escape { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };

// The bytes of the stored rows that a grid takes, the same part of each,
// read `span` bytes at a time: a row's part, or whole rows' parts when the
// rows lie close enough. Nothing outside the rows' parts, from the first
// byte of the lowest to the last of the highest, is read.
class RowBytes
{
public:
    // `forwards` when the rows are taken towards the file's end.
    RowBytes(QIODevice &file, qint64 length, qint64 span, bool forwards, qint64 lowest, qint64 highest) :
        m_file(file),
        m_length(length),
        m_forwards(forwards),
        m_begin(lowest),
        m_end(highest + length),
        m_bytes(int(span), Qt::Uninitialized)
    {
    }

    // The part of the row at `offset`; `available` is how much of it the
    // file holds.
    const uchar *at(qint64 offset, qint64 *available)
    {
        if (offset < m_start || offset + m_length > m_start + m_read) {
            const qint64 span = m_bytes.size();
            m_start = m_forwards ? offset : std::max(m_begin, offset + m_length - span);
            const qint64 end = m_forwards ? std::min(m_end, offset + span) : offset + m_length;
            m_read = m_file.seek(m_start) ? std::max<qint64>(0, m_file.read(m_bytes.data(), end - m_start)) : 0;
        }
        *available = std::clamp<qint64>(m_start + m_read - offset, 0, m_length);
        return reinterpret_cast<const uchar *>(m_bytes.constData()) + (offset - m_start);
    }

private:
    QIODevice &m_file;
    const qint64 m_length;
    const bool m_forwards;
    const qint64 m_begin;
    const qint64 m_end;
    QByteArray m_bytes;
    qint64 m_start = 0;
    qint64 m_read = 0;
};

} // namespace

SampleGrid SampleGrid::topLeft(qint64 width, qint64 height, const QSize &area)
{
    SampleGrid grid;
    for (qint64 x = 0; x < std::min<qint64>(width, area.width()); ++x)
        grid.columns << x;
    for (qint64 y = 0; y < std::min<qint64>(height, area.height()); ++y)
        grid.rows << y;
    return grid;
}

SampleGrid SampleGrid::band(const QVector<qint64> &columns, qint64 first, int count)
{
    SampleGrid grid;
    grid.columns = columns;
    grid.rows.resize(count);
    std::iota(grid.rows.begin(), grid.rows.end(), first);
    return grid;
}

StreamIndex::StreamIndex(qint64 streamStart, qint64 storedRows) :
    m_spacing(std::max<qint64>(1, (storedRows + capacity - 1) / capacity)),
    m_checkpoints{{streamStart, 0, 0, {}}}
{
}

StreamIndex::Checkpoint StreamIndex::before(qint64 row) const
{
    const QMutexLocker locker(&m_mutex);
    const auto after = std::upper_bound(m_checkpoints.cbegin(), m_checkpoints.cend(), row,
                                        [](qint64 r, const Checkpoint &c) { return r < c.row; });
    return after == m_checkpoints.cbegin() ? *after : *std::prev(after);
}

StreamIndex::Checkpoint StreamIndex::beforeOffset(qint64 offset) const
{
    const QMutexLocker locker(&m_mutex);
    const auto after = std::upper_bound(m_checkpoints.cbegin(), m_checkpoints.cend(), offset,
                                        [](qint64 o, const Checkpoint &c) { return o < c.offset; });
    return after == m_checkpoints.cbegin() ? *after : *std::prev(after);
}

void StreamIndex::reached(const Checkpoint &checkpoint)
{
    const QMutexLocker locker(&m_mutex);
    if (checkpoint.row >= (m_checkpoints.constLast().row / m_spacing + 1) * m_spacing)
        m_checkpoints << checkpoint;
}

BitmapDecoder::Columns::Columns(const QVector<qint64> &columns) :
    m_columns(columns),
    m_contiguous(columns.isEmpty() || columns.constLast() - columns.constFirst() + 1 == columns.size())
{
}

std::pair<int, int> BitmapDecoder::Columns::between(qint64 begin, qint64 end) const
{
    if (m_columns.isEmpty())
        return {0, 0};
    if (m_contiguous) {
        const qint64 first = m_columns.constFirst();
        const qint64 count = m_columns.size();
        return {int(std::clamp<qint64>(begin - first, 0, count)), int(std::clamp<qint64>(end - first, 0, count))};
    }
    const auto from = std::lower_bound(m_columns.cbegin(), m_columns.cend(), begin);
    const auto to = std::lower_bound(from, m_columns.cend(), end);
    return {int(from - m_columns.cbegin()), int(to - m_columns.cbegin())};
}

BitmapDecoder::BitmapDecoder(QIODevice &file, const BitmapFormat &format, const QSize &area) :
    BitmapDecoder(file, format, SampleGrid::topLeft(format.width, format.height, area))
{
}

BitmapDecoder::BitmapDecoder(QIODevice &file, const BitmapFormat &format, const SampleGrid &grid) :
    m_file(file),
    m_format(format),
    m_colours(format),
    m_grid(grid),
    m_columns(grid.columns)
{
}

QImage BitmapDecoder::decode()
{
    if (m_image.size() != m_grid.size() || m_image.format() != QImage::Format_ARGB32)
        m_image = QImage(m_grid.size(), QImage::Format_ARGB32);
    if (m_image.isNull())
        return {};
    bool anyPixel = true;
    switch (m_format.coding) {
    case BitmapFormat::Coding::Rle8:
    case BitmapFormat::Coding::Rle4:
    case BitmapFormat::Coding::Rle24:
        m_image.fill(Qt::transparent);
        readRunLengths();
        break;
    case BitmapFormat::Coding::Huffman1D:
        m_image.fill(Qt::transparent);
        readHuffman();
        break;
    default:
        // Sets every pixel itself: a fill first would cost a third of it.
        anyPixel = readRows();
        break;
    }
    return anyPixel && !m_wasCancelled ? m_image : QImage();
}

qint64 BitmapDecoder::shownRow(qint64 storedRow) const
{
    return m_format.topDown ? storedRow : m_format.height - 1 - storedRow;
}

QRgb *BitmapDecoder::imageRow(qint64 storedRow)
{
    const QVector<qint64> &rows = m_grid.rows;
    const qint64 y = shownRow(storedRow);
    const auto found = std::lower_bound(rows.cbegin(), rows.cend(), y);
    if (found == rows.cend() || *found != y)
        return nullptr;
    return reinterpret_cast<QRgb *>(m_image.scanLine(int(found - rows.cbegin())));
}

std::pair<qint64, qint64> BitmapDecoder::storedRows() const
{
    const qint64 a = shownRow(m_grid.rows.constFirst());
    const qint64 b = shownRow(m_grid.rows.constLast());
    return {std::min(a, b), std::max(a, b)};
}

// False when the file ends before the first pixel of the grid.
bool BitmapDecoder::readRows()
{
    const int bits = m_format.bitsPerPixel;
    const qint64 rowSize = rowSizeOf(m_format.width, bits);
    const int count = m_grid.columns.size();
    const qint64 firstByte = m_columns.at(0) * bits / 8;
    const qint64 length = ((m_columns.at(count - 1) + 1) * bits + 7) / 8 - firstByte;
    const bool byteAligned = m_columns.contiguous() && m_columns.at(0) * bits % 8 == 0;
    // Rows past the end of a cut file are left undefined; the row after the
    // complete ones may be there in part.
    const qint64 completeRows = std::max<qint64>(0, m_file.size() - m_format.pixelOffset) / rowSize;
    const QVector<qint64> &rows = m_grid.rows;
    const qint64 rowStep = rows.size() > 1 ? (rows.constLast() - rows.constFirst()) / (rows.size() - 1) : 0;
    // A read costs as much as copying some 16 KiB more: rows closer than
    // that are read 64 KiB at a time, as long as no more than twice the
    // bytes taken lie between them, which takes rows at most three apart.
    const qint64 step = rowStep <= 3 ? rowStep * rowSize : 0;
    const bool inSpans = step > 0 && step - length < 16 * 1024 && step - length <= 2 * length;
    // Whole rows' parts, so that a row is never read twice.
    const qint64 span = inSpans ? std::max<qint64>(0, (64 * 1024 - length) / step) * step + length : length;
    // No row past the file's end is read.
    const auto [lowest, highest] = storedRows();
    const qint64 firstRowByte = m_format.pixelOffset + firstByte;
    RowBytes rowBytes(m_file, length, span, m_format.topDown,
                      firstRowByte + std::min(lowest, completeRows) * rowSize,
                      firstRowByte + std::min(highest, completeRows) * rowSize);
    bool anyPixel = false;
    for (int y = 0; y < m_image.height(); ++y) {
        if (cancelled()) {
            m_wasCancelled = true;
            return false;
        }
        auto *pixels = reinterpret_cast<QRgb *>(m_image.scanLine(y));
        const qint64 storedRow = shownRow(rows.at(y));
        qint64 bytesRead = 0;
        const uchar *data = nullptr;
        if (storedRow <= completeRows)
            data = rowBytes.at(firstRowByte + storedRow * rowSize, &bytesRead);
        // Only the pixels whose bytes are all there; the others undefined.
        const qint64 bitsRead = bytesRead * 8;
        int complete = 0;
        if (byteAligned) {
            complete = int(std::min<qint64>(count, bitsRead / bits));
            convertRow(data, pixels, complete);
        } else if (bits == 24) {
            // The common sampled form, without a call for each pixel.
            for (; complete < count; ++complete) {
                const qint64 at = m_columns.at(complete) * 3 - firstByte;
                if (at + 3 > bytesRead)
                    break;
                pixels[complete] = PixelColours::fromBgr(data + at);
            }
        } else if (bits == 16 || bits == 32) {
            const int bytes = bits / 8;
            while (complete < count && (m_columns.at(complete) + 1) * bytes - firstByte <= bytesRead)
                ++complete;
            m_colours.fromMaskedColumns(data, bits, m_columns.constData(), pixels, complete);
        } else {
            for (; complete < count; ++complete) {
                const qint64 bit = m_columns.at(complete) * bits - firstByte * 8;
                if (bit + bits > bitsRead)
                    break;
                pixels[complete] = convertPixel(data, bit);
            }
        }
        anyPixel = anyPixel || complete > 0;
        std::fill(pixels + complete, pixels + count, QRgb(0));
    }
    return anyPixel;
}

// The colour of the pixel stored at bit `bit` of a row's bytes: a palette
// index or a pixel of 64 bits.
QRgb BitmapDecoder::convertPixel(const uchar *data, qint64 bit) const
{
    const int bits = m_format.bitsPerPixel;
    const uchar *bytes = data + bit / 8;
    if (bits == 64)
        return PixelColours::fromLinear64(bytes);
    return m_colours.fromIndex((*bytes >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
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

// One pass over an RLE8, RLE4 or RLE24 stream, bottom row first, from the
// index's checkpoint nearest below the grid's rows up to its last row;
// pixels outside the grid are skipped, and a run past a row's end is cut
// there. False when cancelled.
bool BitmapDecoder::readRunLengths()
{
    const auto [firstRow, lastRow] = storedRows();
    const StreamIndex::Checkpoint start =
        m_index ? m_index->before(firstRow) : StreamIndex::Checkpoint{m_format.pixelOffset, 0, 0, {}};
    ChunkedInput input(m_file, start.offset, m_file.size());
    qint64 x = start.x;
    qint64 row = start.row;
    // Where a new row, or a delta's jump, leaves the stream.
    auto moved = [&] {
        if (m_index)
            m_index->reached({input.position(), row, x, {}});
        m_wasCancelled = cancelled();
        return !m_wasCancelled;
    };
    while (row <= lastRow && row < m_format.height) {
        const int count = input.next();
        const int second = input.next();
        if (second < 0)
            return true;
        QRgb *pixels = imageRow(row);
        if (count > 0) {
            QRgb colours[2];
            if (!runColours(input, second, colours))
                return true;
            if (pixels)
                fill(pixels, x, count, colours);
            x += count;
            continue;
        }
        switch (second) {
        case EndOfLine:
            x = 0;
            ++row;
            if (!moved())
                return false;
            break;
        case EndOfBitmap:
            return true;
        case Delta: {
            const int right = input.next();
            const int up = input.next();
            if (up < 0)
                return true;
            x += right;
            row += up;
            if (!moved())
                return false;
            break;
        }
        default:
            if (!readLiteral(input, second, pixels, x))
                return true;
            x += second;
            break;
        }
    }
    return true;
}

// A run of `count` pixels from `x`, alternating between two colours.
void BitmapDecoder::fill(QRgb *pixels, qint64 x, qint64 count, const QRgb colours[2]) const
{
    const auto [from, to] = m_columns.between(x, x + count);
    for (int i = from; i < to; ++i)
        pixels[i] = colours[(m_columns.at(i) - x) % 2];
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
// of bytes; `pixels` is null when its row is not in the grid.
bool BitmapDecoder::readLiteral(ChunkedInput &input, int length, QRgb *pixels, qint64 x)
{
    const BitmapFormat::Coding coding = m_format.coding;
    const qint64 bytes = coding == BitmapFormat::Coding::Rle8   ? length
                         : coding == BitmapFormat::Coding::Rle4 ? (length + 1) / 2
                                                                 : 3 * qint64(length);
    auto [shown, end] = m_columns.between(x, x + length);
    if (!pixels || shown == end)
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
        if (shown < end && m_columns.at(shown) == x + i)
            pixels[shown++] = colour;
    }
    return bytes % 2 == 0 || input.next() >= 0;
}

// Decodes the stream from the index's checkpoint nearest below the grid's
// rows up to its last row. False when cancelled.
bool BitmapDecoder::readHuffman()
{
    const auto [firstRow, lastRow] = storedRows();
    const StreamIndex::Checkpoint start =
        m_index ? m_index->before(firstRow) : StreamIndex::Checkpoint{m_format.pixelOffset, 0, 0, {}};
    ChunkedInput input(m_file, start.offset, m_file.size());
    Huffman1DDecoder decoder(input, start.bits);
    for (qint64 row = start.row; row <= lastRow; ++row) {
        if (cancelled()) {
            m_wasCancelled = true;
            return false;
        }
        // Pixels of a row that the stream does not define stay undefined.
        QRgb *pixels = imageRow(row);
        const bool complete = decoder.readRow(m_format.width, [this, pixels](qint64 begin, qint64 end, quint8 index) {
            if (!pixels)
                return;
            const auto [from, to] = m_columns.between(begin, end);
            std::fill(pixels + from, pixels + to, m_colours.fromIndex(index));
        });
        if (!complete)
            return true;
        if (m_index)
            m_index->reached({input.position(), row + 1, 0, decoder.state()});
    }
    return true;
}
