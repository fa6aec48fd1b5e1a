#include "pixeldatawalk.h"

#include "chunkedinput.h"
#include "headerreport.h"
#include "huffman1d.h"
#include "regularfile.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>
#include <thread>

namespace {

// Pixel data of at least this many pieces is read by two threads.
const qint64 piecesForTwoThreads = 32;

// Run-length escape codes, after a zero count.
enum Escape { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };

// The highest of `count` bytes. Each of a fixed number of lanes keeps the
// highest of its own bytes, which the compiler turns into vector
// instructions: the check of a row of 8-bit indices then costs far less
// than reading it.
uchar highestByte(const uchar *bytes, qint64 count)
{
    const int lanes = 32;
    uchar inLane[lanes] = {};
    qint64 i = 0;
    for (; i + lanes <= count; i += lanes) {
        for (int j = 0; j < lanes; ++j)
            inLane[j] = bytes[i + j] > inLane[j] ? bytes[i + j] : inLane[j];
    }
    uchar highest = 0;
    for (int j = 0; j < lanes; ++j)
        highest = std::max(highest, inLane[j]);
    for (; i < count; ++i)
        highest = std::max(highest, bytes[i]);
    return highest;
}

// The highest of the indices of `bits` bits that each byte holds.
std::array<uchar, 256> highestIndexInByte(int bits)
{
    std::array<uchar, 256> highest{};
    const int mask = (1 << bits) - 1;
    for (int byte = 0; byte < 256; ++byte) {
        for (int shift = 0; shift < 8; shift += bits)
            highest[byte] = std::max(highest[byte], uchar((byte >> shift) & mask));
    }
    return highest;
}

} // namespace

PixelDataWalk PixelDataWalk::runLengths(QIODevice &file, const HeaderReport &report,
                                        const std::function<bool()> &cancelled)
{
    PixelDataWalk walk;
    const quint32 compression = report.compression;
    const bool rle24 = compression == 4;
    const bool rle4 = compression == 2;
    const qint64 width = report.width;
    const qint64 height = qAbs(report.height);
    ChunkedInput input(file, report.pixelOffset, report.fileSize);
    qint64 x = 0;
    qint64 row = 0;
    auto index = [&](int value) {
        if (rle4)
            walk.highestIndex = std::max({walk.highestIndex, value >> 4, value & 0xF});
        else if (!rle24)
            walk.highestIndex = std::max(walk.highestIndex, value);
    };
    auto drawn = [&](qint64 count, qint64 codeOffset) {
        if (!walk.drawsPast && (x + count > width || row >= height)) {
            walk.drawsPast = true;
            walk.drawsPastOffset = codeOffset;
        }
        x += count;
    };
    for (qint64 codes = 1;; ++codes) {
        // Asked now and then: a stream need not have a row end in it.
        if (codes % 65536 == 0 && cancelled && cancelled()) {
            walk.cancelled = true;
            return walk;
        }
        const qint64 codeOffset = input.position();
        const int count = input.next();
        const int second = input.next();
        if (second < 0)
            break;
        if (count > 0) {
            if (rle24 && (input.next() < 0 || input.next() < 0))
                break;
            index(second);
            drawn(count, codeOffset);
            continue;
        }
        if (second == EndOfBitmap) {
            walk.endOfBitmap = true;
            break;
        }
        if (second == EndOfLine || second == Delta) {
            if (second == EndOfLine) {
                x = 0;
                ++row;
            } else {
                const int right = input.next();
                const int up = input.next();
                if (up < 0)
                    break;
                x += right;
                row += up;
                if (x > width || row > height)
                    drawn(0, codeOffset);
            }
            continue;
        }
        const qint64 bytes = rle24 ? 3 * qint64(second) : rle4 ? (second + 1) / 2 : second;
        const qint64 padded = bytes + bytes % 2;
        bool complete = true;
        for (qint64 i = 0; i < padded && complete; ++i) {
            const int byte = input.next();
            complete = byte >= 0;
            if (complete && i < bytes && !rle24)
                index(rle4 && i == bytes - 1 && second % 2 ? byte & 0xF0 : byte);
        }
        if (!complete)
            break;
        drawn(second, codeOffset);
    }
    walk.rowsReached = std::min(row, height);
    walk.endedEarly = !walk.endOfBitmap && row < height - 1;
    return walk;
}

PixelDataWalk PixelDataWalk::huffman(QIODevice &file, const HeaderReport &report,
                                     const std::function<bool()> &cancelled)
{
    PixelDataWalk walk;
    ChunkedInput input(file, report.pixelOffset, report.fileSize);
    Huffman1DDecoder decoder(input);
    const qint64 height = qAbs(report.height);
    walk.endOfBitmap = true;
    for (qint64 row = 0; row < height; ++row) {
        if (cancelled && cancelled()) {
            walk.cancelled = true;
            return walk;
        }
        if (!decoder.readRow(report.width, [](qint64, qint64, quint8) {})) {
            walk.endedEarly = true;
            walk.rowsReached = row;
            return walk;
        }
    }
    walk.rowsReached = height;
    return walk;
}

PixelDataWalk PixelDataWalk::indices(QIODevice &file, const HeaderReport &report,
                                     const std::function<bool()> &cancelled)
{
    PixelDataWalk walk;
    walk.endOfBitmap = true;
    const int bits = report.bitsPerPixel;
    const qint64 rowSize = report.rowSize;
    // Pieces that stay in the processor's cache between their read and
    // their check.
    const qint64 rowsAPiece = std::max<qint64>(1, (256 << 10) / rowSize);
    const qint64 rows = report.pixelDataPresent / rowSize;
    const qint64 pieces = (rows + rowsAPiece - 1) / rowsAPiece;
    const qint64 rowBits = report.width * bits;
    const qint64 wholeBytes = rowBits / 8;
    // A row's last byte may hold fewer pixels than it can; its bits past
    // them, cleared, read as index 0.
    const int lastBits = int(rowBits % 8);
    const uchar lastByteMask = uchar(0xFF00 >> lastBits);
    const std::array<uchar, 256> highestInByte = highestIndexInByte(bits);
    // A file of the system is read at each piece's offset, by more than one
    // thread when it is long; other devices are read by this thread alone.
    const auto *systemFile = qobject_cast<const QFile *>(&file);
    const bool readsAt = systemFile && systemFile->handle() >= 0;
    std::atomic<qint64> nextPiece{0};
    std::atomic<bool> stopped{false};

    // The highest index in the complete rows of the pieces that `readPieces`
    // takes, or -1 when it read none.
    const auto readPieces = [&](bool asksToCancel) {
        QByteArray piece(std::min(rowsAPiece, rows) * rowSize, Qt::Uninitialized);
        char *buffer = piece.data();
        const auto *data = reinterpret_cast<const uchar *>(buffer);
        int highestRead = -1;
        for (qint64 taken; !stopped && (taken = nextPiece++) < pieces;) {
            const qint64 first = taken * rowsAPiece;
            const qint64 offset = report.pixelOffset + first * rowSize;
            const qint64 size = std::min(rowsAPiece, rows - first) * rowSize;
            if ((asksToCancel && cancelled && cancelled()) || (!readsAt && !file.seek(offset))) {
                walk.cancelled = true;
                stopped = true;
                break;
            }
            const qint64 read = readsAt ? RegularFile::readAt(*systemFile, offset, buffer, size)
                                        : file.read(buffer, size);
            uchar highest = 0;
            for (qint64 start = 0; start + rowSize <= read; start += rowSize) {
                const uchar *row = data + start;
                if (bits == 8) {
                    highest = std::max(highest, highestByte(row, wholeBytes));
                    continue;
                }
                for (qint64 i = 0; i < wholeBytes; ++i)
                    highest = std::max(highest, highestInByte[row[i]]);
                if (lastBits > 0)
                    highest = std::max(highest, highestInByte[row[wholeBytes] & lastByteMask]);
            }
            if (read >= rowSize)
                highestRead = std::max<int>(highestRead, highest);
        }
        return highestRead;
    };

    // Reading a piece, the system's copy of its bytes, costs far more than
    // checking it: a second thread takes half of the copies.
    int helperHighest = -1;
    std::thread helper;
    if (readsAt && pieces >= piecesForTwoThreads) {
        try {
            helper = std::thread([&] { helperHighest = readPieces(false); });
        } catch (const std::system_error &) {
            // Without a second thread, this one reads every piece.
        }
    }
    const int highest = readPieces(true);
    if (helper.joinable())
        helper.join();
    if (!walk.cancelled)
        walk.highestIndex = std::max(highest, helperHighest);
    return walk;
}
