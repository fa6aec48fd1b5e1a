/*
 * Links the pixels of a picture to the bytes of its file, in both directions. A pixel leads to the
 * bytes that draw it or the code that skips it, and a byte leads to its header field, palette
 * entry, pixels, stream code or, failing these, the named part of the file around it. In
 * uncompressed rows the place follows by arithmetic, whereas a run-length or Huffman stream has to
 * be walked from its start or from a StreamIndex checkpoint, since a code's position depends on
 * those before it. Streams count stored rows and the answers count shown ones; shownRow() converts
 * between them.
 */
#include "bytemap.h"

#include "chunkedinput.h"
#include "huffman1d.h"
#include "pixelplace.h"

#include <QIODevice>

#include <algorithm>
#include <functional>

namespace {

// A code of a run-length stream: where it lies and what it does.
struct Code
{
    enum class Kind { Run, Literal, EndOfLine, Delta, EndOfBitmap };
    Kind kind = Kind::Run;
    qint64 offset = 0;
    qint64 length = 0; // bytes, padding included
    // Where it starts, in stored rows.
    qint64 row = 0;
    qint64 x = 0;
    qint64 count = 0; // pixels drawn
    int right = 0;
    int up = 0;
};

// Run-length escape codes, after a zero count.
enum Escape { EndOfLine = 0, EndOfBitmap = 1, Delta = 2 };

bool isRunLength(BitmapFormat::Coding coding)
{
    return coding == BitmapFormat::Coding::Rle8 || coding == BitmapFormat::Coding::Rle4
           || coding == BitmapFormat::Coding::Rle24;
}

// Walks the codes from `start` until `visit` returns true (true then) or the
// stream ends (false).
bool walkCodes(QIODevice &file, const BitmapFormat &format, qint64 end, const StreamIndex::Checkpoint &start,
               const std::function<bool(const Code &)> &visit)
{
    const bool rle24 = format.coding == BitmapFormat::Coding::Rle24;
    const bool rle4 = format.coding == BitmapFormat::Coding::Rle4;
    ChunkedInput input(file, start.offset, end);
    // One object serves the whole walk, so `count`, `right` and `up` keep values from earlier
    // codes. A visitor may read them only for the kinds that set them.
    Code code;
    code.row = start.row;
    code.x = start.x;
    for (;;) {
        code.offset = input.position();
        const int count = input.next();
        const int second = input.next();
        // One test covers both bytes: when the first is missing, so is the second. A code cut off
        // by the end of the stream is never passed to `visit`.
        if (second < 0)
            return false;
        if (count > 0) {
            // A 24-bit run carries three colour bytes; `second` was the first of them.
            if (rle24 && (input.next() < 0 || input.next() < 0))
                return false;
            code.kind = Code::Kind::Run;
            code.count = count;
        } else if (second == EndOfLine) {
            code.kind = Code::Kind::EndOfLine;
        } else if (second == EndOfBitmap) {
            code.kind = Code::Kind::EndOfBitmap;
        } else if (second == Delta) {
            code.right = input.next();
            code.up = input.next();
            if (code.up < 0)
                return false;
            code.kind = Code::Kind::Delta;
        } else {
            // Literal data is padded to an even number of bytes. Five pixels take 15 bytes and 1
            // of padding in RLE24, 3 and 1 in RLE4, 5 and 1 in RLE8.
            const qint64 bytes = rle24 ? 3 * qint64(second) : rle4 ? (second + 1) / 2 : second;
            if (!input.skip(bytes + bytes % 2))
                return false;
            code.kind = Code::Kind::Literal;
            code.count = second;
        }
        code.length = input.position() - code.offset;
        // The visitor sees the position before the code takes effect; the switch below moves it on
        // only afterwards.
        if (visit(code))
            return true;
        switch (code.kind) {
        case Code::Kind::Run:
        case Code::Kind::Literal:
            code.x += code.count;
            break;
        case Code::Kind::EndOfLine:
            code.x = 0;
            ++code.row;
            break;
        case Code::Kind::Delta:
            code.x += code.right;
            // Moving up in the picture means a higher stored row, as these streams run bottom-up.
            // Rows therefore never decrease during a walk, which codeOfPixel() uses to stop early.
            code.row += code.up;
            break;
        case Code::Kind::EndOfBitmap:
            return false;
        }
    }
}

QString codeName(const Code &code)
{
    switch (code.kind) {
    case Code::Kind::Run:
        return ByteMap::tr("code de répétition (%1 pixels)").arg(code.count);
    case Code::Kind::Literal:
        return ByteMap::tr("code littéral (%1 pixels)").arg(code.count);
    case Code::Kind::EndOfLine:
        return ByteMap::tr("code de fin de ligne");
    case Code::Kind::Delta:
        return ByteMap::tr("code de saut (%1 à droite, %2 vers le haut)").arg(code.right).arg(code.up);
    case Code::Kind::EndOfBitmap:
        return ByteMap::tr("code de fin d'image");
    }
    return QString();
}

// Whether (row, x) comes before (otherRow, otherX) in the order a stream draws.
bool drawnBefore(qint64 row, qint64 x, qint64 otherRow, qint64 otherX)
{
    // Compares stored rows, not shown ones, and is strict: a position does not come before itself.
    return row < otherRow || (row == otherRow && x < otherX);
}

QString pixelText(qint64 x, qint64 y)
{
    return ByteMap::tr("pixel x=%1 y=%2").arg(x).arg(y);
}

} // namespace

ByteMap::ByteMap(const HeaderReport &report, const std::optional<BitmapFormat> &format) :
    m_report(report),
    m_format(format)
{
}

bool ByteMap::hasStream() const
{
    return m_format && (isRunLength(m_format->coding) || m_format->coding == BitmapFormat::Coding::Huffman1D);
}

std::optional<HeaderReport::Range::Kind> ByteMap::kindAt(qint64 offset) const
{
    if (offset < 0 || offset >= m_report.fileSize)
        return std::nullopt;
    std::optional<HeaderReport::Range::Kind> kind;
    for (const HeaderReport::Range &range : m_report.ranges) {
        // No early exit: where ranges overlap, the last one listed wins. Comparing the distance
        // from the range's start avoids adding a huge length to an offset, which could overflow.
        if (offset >= range.offset && offset - range.offset < range.length)
            kind = range.kind;
    }
    return kind;
}

QString ByteMap::bytesText(qint64 first, qint64 last)
{
    return first == last ? tr("octet %1").arg(first) : tr("octets %1–%2").arg(first).arg(last);
}

ByteMap::Selection ByteMap::selection(qint64 first, qint64 last, const QString &what) const
{
    Selection selection;
    selection.first = first;
    // Both ends are inclusive. The range stops at the file's last byte, while the text names the
    // bytes as they were asked for.
    selection.last = std::min(last, m_report.fileSize - 1);
    selection.text = tr("%1 : %2").arg(bytesText(first, last), what);
    return selection;
}

// The conversion is its own inverse, so it also turns a shown row into a stored one. With 10
// bottom-up rows, 0 gives 9 and 9 gives 0. It needs a format to be present.
qint64 ByteMap::shownRow(qint64 storedRow) const
{
    return m_format->topDown ? storedRow : m_format->height - 1 - storedRow;
}

// There is no upper limit, so bytes after the last row or code pass too. The lookups then find
// nothing and ofByte() falls back to the named ranges.
bool ByteMap::inPixelData(qint64 offset) const
{
    return m_format && offset >= m_format->pixelOffset;
}

ByteMap::Selection ByteMap::ofPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index) const
{
    // Everything called from here on relies on this test for a present format and a pixel inside
    // the picture.
    if (!m_format || x < 0 || y < 0 || x >= m_format->width || y >= m_format->height)
        return {};
    switch (m_format->coding) {
    case BitmapFormat::Coding::Rows:
        return pixelInRows(x, y);
    case BitmapFormat::Coding::Rle8:
    case BitmapFormat::Coding::Rle4:
    case BitmapFormat::Coding::Rle24:
        return codeOfPixel(file, x, y, index);
    case BitmapFormat::Coding::Huffman1D:
        return huffmanOfPixel(file, x, y, index);
    // JPEG and PNG data has no mapping from pixels to bytes here, so the selection stays empty.
    default:
        return {};
    }
}

ByteMap::Selection ByteMap::ofByte(QIODevice &file, qint64 offset, const StreamIndex *index) const
{
    if (offset < 0 || offset >= m_report.fileSize)
        return {};
    // Fields and palette come first because they are the most precise answer, and need no reading
    // of the file.
    Selection found = fieldOrPalette(offset);
    if (!found.isEmpty())
        return found;
    if (inPixelData(offset)) {
        if (m_format->coding == BitmapFormat::Coding::Rows)
            found = byteInRows(offset);
        else if (isRunLength(m_format->coding))
            found = codeAt(file, offset, index);
        else if (m_format->coding == BitmapFormat::Coding::Huffman1D)
            found = huffmanAt(file, offset, index);
        if (!found.isEmpty())
            return found;
    }
    QString part;
    for (const HeaderReport::Range &range : m_report.ranges) {
        if (offset >= range.offset && offset - range.offset < range.length)
            part = range.name;
    }
    if (!part.isEmpty())
        return selection(offset, offset, part);
    // Nothing describes this byte, so the selection covers it alone, with no pixel or field.
    Selection byte;
    byte.first = byte.last = offset;
    byte.text = bytesText(offset, offset);
    return byte;
}

ByteMap::Selection ByteMap::fieldOrPalette(qint64 offset) const
{
    for (int i = 0; i < m_report.fields.size(); ++i) {
        const HeaderReport::Field &field = m_report.fields.at(i);
        if (offset < field.offset || offset >= field.offset + field.size)
            continue;
        QString what = tr("%1 (%2)").arg(field.name, field.conventionalName);
        if (!field.shownValue.isEmpty())
            what = tr("%1 = %2").arg(what, field.shownValue);
        Selection found = selection(field.offset, field.offset + field.size - 1, what);
        found.field = i;
        return found;
    }
    const HeaderReport::Palette &palette = m_report.palette;
    // The last condition settles an overlap. If the pixels start inside the palette, bytes from
    // there on count as pixels; if they start at or before the palette's first byte, the palette
    // wins.
    if (m_report.hasPalette && offset >= palette.offset && offset < palette.offset + palette.present * palette.entrySize
        && !(inPixelData(offset) && m_format->pixelOffset > palette.offset)) {
        const qint64 entry = (offset - palette.offset) / palette.entrySize;
        const qint64 first = palette.offset + entry * palette.entrySize;
        QString what = tr("couleur %1 de la palette").arg(entry);
        QRgb colour = 0;
        // An entry can lie within the palette's bytes and yet have no colour in the list; it is
        // then named without a value and its colour stays 0.
        if (entry < palette.colours.size()) {
            colour = palette.colours.at(int(entry));
            // The alpha byte is masked off and zeros are added on the left, so blue reads #0000ff.
            what = tr("%1 = #%2").arg(what, QString::number(colour & 0xFFFFFF, 16).rightJustified(6, '0'));
        }
        Selection found = selection(first, first + palette.entrySize - 1, what);
        found.paletteIndex = int(entry);
        found.colour = colour;
        return found;
    }
    return {};
}

ByteMap::Selection ByteMap::pixelInRows(qint64 x, qint64 y) const
{
    const PixelPlace place = PixelPlace::inRows(*m_format, x, y);
    // Pixels below 8 bits share one byte; a 24-bit one spans three, so `last` is the offset plus
    // 2.
    const qint64 last = place.offset + std::max(1, m_format->bitsPerPixel / 8) - 1;
    QString what = pixelText(x, y);
    if (place.bits == 1)
        what = tr("%1, bit %2").arg(what).arg(place.lowestBit);
    else if (place.bits > 1)
        what = tr("%1, bits %2-%3").arg(what).arg(place.lowestBit).arg(place.lowestBit + place.bits - 1);
    if (place.offset >= m_report.fileSize) {
        // The byte range is left unset because selection() would clip `last` to before `first`.
        // The pixel is kept so that it can still be shown.
        Selection past;
        past.text = tr("%1 : %2, après la fin du fichier").arg(bytesText(place.offset, last), what);
        past.x = x;
        past.y = y;
        return past;
    }
    Selection found = selection(place.offset, last, what);
    found.x = x;
    found.y = y;
    return found;
}

ByteMap::Selection ByteMap::byteInRows(qint64 offset) const
{
    const int bits = m_format->bitsPerPixel;
    // Each row is padded to a multiple of 4 bytes. Five pixels of 24 bits make 120 bits, so (120 +
    // 31) / 32 * 4 = 16 bytes, of which 15 hold pixels.
    const qint64 rowSize = (m_format->width * bits + 31) / 32 * 4;
    const qint64 storedRow = (offset - m_format->pixelOffset) / rowSize;
    if (storedRow >= m_format->height)
        return {};
    const qint64 inRow = (offset - m_format->pixelOffset) % rowSize;
    const qint64 y = shownRow(storedRow);
    // The pixel bytes are rounded up to whole bytes; what is left of the row is padding and
    // belongs to no pixel.
    if (inRow >= (m_format->width * bits + 7) / 8)
        return selection(offset, offset, tr("remplissage de la ligne y=%1").arg(y));
    // Rounds down to the pixel holding the byte, or to the first one in it: byte 4 of a 24-bit row
    // is in pixel 1, byte 1 of a 1-bit row starts at pixel 8.
    const qint64 x = inRow * 8 / bits;
    if (bits < 8) {
        // The last byte of a row may be partly used: at 1 bit and a width of 10, byte 1 shows
        // pixels 8 to 9, not 8 to 15.
        const qint64 lastX = std::min(m_format->width - 1, x + 8 / bits - 1);
        Selection found = selection(offset, offset, tr("pixels x=%1–%2 y=%3").arg(x).arg(lastX).arg(y));
        found.x = x;
        found.y = y;
        return found;
    }
    // From 8 bits up, the answer widens from the one byte to all the bytes of its pixel.
    return pixelInRows(x, y);
}

ByteMap::Selection ByteMap::codeOfPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index) const
{
    const qint64 storedRow = shownRow(y);
    // Without an index the walk starts at the first code, at stored row 0 and column 0.
    StreamIndex::Checkpoint start{m_format->pixelOffset, 0, 0, {}};
    if (index) {
        start = index->before(storedRow);
        // A checkpoint past the pixel in its own row, after a jump: the
        // code that skipped the pixel lies before it.
        if (start.row == storedRow && start.x > x && storedRow > 0)
            start = index->before(storedRow - 1);
    }
    Selection found;
    const bool reached = walkCodes(file, *m_format, m_report.fileSize, start, [&](const Code &code) {
        QString what;
        switch (code.kind) {
        case Code::Kind::Run:
        case Code::Kind::Literal:
            if (code.row == storedRow && x >= code.x && x < code.x + code.count)
                what = tr("%1, %2").arg(pixelText(x, y), codeName(code));
            break;
        case Code::Kind::EndOfLine:
            // The line ends at or before the pixel's column, so no code drew it and this one
            // skipped it.
            if (code.row == storedRow && x >= code.x)
                what = tr("%1 non défini, sauté par le %2").arg(pixelText(x, y), codeName(code));
            break;
        case Code::Kind::Delta:
            // A jump skips the positions from where it starts up to, but not including, where it
            // lands. From row 2, x 5, a jump of 3 right and 1 up lands on row 3, x 8: it skips row
            // 2 from x 5 on and row 3 up to x 7.
            if (!drawnBefore(storedRow, x, code.row, code.x)
                && drawnBefore(storedRow, x, code.row + code.up, code.x + code.right))
                what = tr("%1 non défini, sauté par le %2").arg(pixelText(x, y), codeName(code));
            break;
        case Code::Kind::EndOfBitmap:
            // No earlier code matched, or the walk would have stopped, so the pixel is among those
            // the end leaves undrawn.
            what = tr("%1 non défini, sauté par le %2").arg(pixelText(x, y), codeName(code));
            break;
        }
        // Once the walk is past the pixel's row no later code can concern it, so it stops with
        // nothing found.
        if (what.isEmpty())
            return code.row > storedRow;
        found = selection(code.offset, code.offset + code.length - 1, what);
        found.x = x;
        found.y = y;
        return true;
    });
    // Covers a stream that breaks off as well as a walk that passed the row without a match. Only
    // the text and the pixel are set, no bytes.
    if (!reached || found.isEmpty()) {
        found = Selection();
        found.text = tr("%1 non défini : le flux s'arrête avant").arg(pixelText(x, y));
        found.x = x;
        found.y = y;
    }
    return found;
}

ByteMap::Selection ByteMap::codeAt(QIODevice &file, qint64 offset, const StreamIndex *index) const
{
    const StreamIndex::Checkpoint start =
        index ? index->beforeOffset(offset) : StreamIndex::Checkpoint{m_format->pixelOffset, 0, 0, {}};
    const int bits = m_format->bitsPerPixel;
    Selection found;
    walkCodes(file, *m_format, m_report.fileSize, start, [&](const Code &code) {
        // The code ends before the byte, so the walk goes on; the first code to end after it is
        // the only candidate.
        if (offset >= code.offset + code.length)
            return false;
        if (offset < code.offset)
            return true;
        found = selection(code.offset, code.offset + code.length - 1, codeName(code));
        const bool draws = code.kind == Code::Kind::Run || code.kind == Code::Kind::Literal;
        // Codes that draw nothing, or start outside the picture, keep their name and bytes but get
        // no pixel.
        if (!draws || code.row >= m_format->height || code.x >= m_format->width)
            return true;
        // For a run, every byte leads to its first pixel. In a literal, the data starts after the
        // two escape bytes, so the fourth byte is data byte 1: pixel 2 of the literal in RLE4,
        // pixel 1 in RLE8, pixel 0 in RLE24.
        qint64 x = code.x;
        // A literal's own bytes are its pixels'.
        if (code.kind == Code::Kind::Literal && offset >= code.offset + 2)
            x += bits == 4 ? 2 * (offset - code.offset - 2) : (offset - code.offset - 2) * 8 / bits;
        // Padding bytes, and literals running past the right edge, would give a column beyond the
        // pixels drawn or shown.
        x = std::min({x, code.x + code.count - 1, m_format->width - 1});
        found.x = x;
        found.y = shownRow(code.row);
        found.text = tr("%1 : %2, %3").arg(bytesText(found.first, found.last), pixelText(found.x, found.y),
                                          codeName(code));
        return true;
    });
    return found;
}

ByteMap::Selection ByteMap::huffmanOfPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index) const
{
    const qint64 storedRow = shownRow(y);
    const StreamIndex::Checkpoint start =
        index ? index->before(storedRow) : StreamIndex::Checkpoint{m_format->pixelOffset, 0, 0, {}};
    ChunkedInput input(file, start.offset, m_report.fileSize);
    Huffman1DDecoder decoder(input, start.bits);
    // The input counts whole bytes taken in, some bits of which the decoder has yet to use. With
    // 10 bytes taken and 3 bits left, the next bit is 77, in byte 9.
    const auto bitPosition = [&] { return input.position() * 8 - decoder.state().bitsLeft; };
    Selection found;
    // The pixel is set up front, and the code below relies on isEmpty() staying true until bytes
    // are filled in.
    found.x = x;
    found.y = y;
    for (qint64 row = start.row; row <= storedRow; ++row) {
        qint64 from = bitPosition();
        const bool complete = decoder.readRow(m_format->width, [&](qint64 begin, qint64 end, quint8 colour) {
            const qint64 to = bitPosition();
            if (row == storedRow && x >= begin && x < end) {
                // `to` is the first bit after the run, hence the minus 1: a run on bits 13 to 21
                // has `to` at 22 and lies in bytes 1 to 2.
                const Selection code = selection(from / 8, (to - 1) / 8,
                                                 tr("%1, codes d'une plage de %2 pixels %3")
                                                     .arg(pixelText(x, y))
                                                     .arg(end - begin)
                                                     .arg(colour ? tr("noirs") : tr("blancs")));
                found.first = code.first;
                found.last = code.last;
                found.text = code.text;
            }
            // Runs follow one another, so each starts where the one before it ended; this must be
            // updated for runs that do not match too.
            from = to;
        });
        if (!complete)
            break;
        // The row was read to its end, but no run covered the pixel.
        if (row == storedRow && found.isEmpty()) {
            // When no bits were taken since the last run, the position less 1 falls before `from`;
            // the maximum keeps the range from running backwards.
            const Selection code = selection(from / 8, std::max(from, bitPosition() - 1) / 8,
                                             tr("%1 non défini, sauté par une fin de ligne").arg(pixelText(x, y)));
            found.first = code.first;
            found.last = code.last;
            found.text = code.text;
        }
    }
    if (found.isEmpty())
        found.text = tr("%1 non défini : le flux s'arrête avant").arg(pixelText(x, y));
    return found;
}

ByteMap::Selection ByteMap::huffmanAt(QIODevice &file, qint64 offset, const StreamIndex *index) const
{
    const StreamIndex::Checkpoint start =
        index ? index->beforeOffset(offset) : StreamIndex::Checkpoint{m_format->pixelOffset, 0, 0, {}};
    ChunkedInput input(file, start.offset, m_report.fileSize);
    Huffman1DDecoder decoder(input, start.bits);
    const auto bitPosition = [&] { return input.position() * 8 - decoder.state().bitsLeft; };
    Selection found;
    for (qint64 row = start.row; row < m_format->height && found.isEmpty(); ++row) {
        // Taken afresh for each row, so bits read after a row's last run are not counted in the
        // next row's first run.
        qint64 from = bitPosition();
        const bool complete = decoder.readRow(m_format->width, [&](qint64 begin, qint64 end, quint8 colour) {
            const qint64 to = bitPosition();
            // Two runs can share a byte: with runs on bits 13 to 17 and 18 to 25, both touch byte
            // 2. The first one found is kept.
            if (found.isEmpty() && offset >= from / 8 && offset <= (to - 1) / 8) {
                found = selection(from / 8, (to - 1) / 8,
                                  tr("%1, codes d'une plage de %2 pixels %3")
                                      .arg(pixelText(begin, shownRow(row)))
                                      .arg(end - begin)
                                      .arg(colour ? tr("noirs") : tr("blancs")));
                // The pixel reported is the first of the run, since a byte of its codes stands for
                // no single pixel.
                found.x = begin;
                found.y = shownRow(row);
            }
            from = to;
        });
        // Past the byte without a match, it belongs to no run, so the result stays empty and
        // ofByte() names the part of the file instead.
        if (!complete || (found.isEmpty() && bitPosition() / 8 > offset))
            break;
    }
    return found;
}
