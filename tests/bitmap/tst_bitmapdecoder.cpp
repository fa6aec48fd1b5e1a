/*
 * Builds bitmaps in memory, plain, run-length coded and Huffman coded, and checks what
 * BitmapDecoder returns for chosen columns and rows. A data slot fills a table of files and grids;
 * the slot of the same name wraps each file in a device, has formatOf read its headers and passes
 * both to a decoder. Expected pixels come from a decode of the whole picture or from the formula
 * that drew it. The remaining tests put limits on the bytes read with a StreamIndex, on the calls
 * made after a cancel and on peak memory.
 */
#include "bitmapdecoder.h"
#include "bitmaps.h"
#include "bitmapformat.h"
#include "testsupport.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <utility>

// Parts of a picture read through a sample grid, as the view reads them: a
// grid's pixels are exactly those of the whole picture's decode at the
// grid's columns and rows, whatever the coding, and a stream's index lets
// later parts start near their rows.
class tst_BitmapDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first, then runs its partner once for each row added
    // there.
    void gridsPickFromTheWholePicture_data();
    void gridsPickFromTheWholePicture();
    void indexStartsNearTheRows_data();
    void indexStartsNearTheRows();
    void cancelledDecodeStops_data();
    void cancelledDecodeStops();
    void wideStreamTakesTheGridsMemory();
    void rowsCloseTogether_data();
    void rowsCloseTogether();
};

// Reads from the device's current position, so callers pass a file just opened. qFatal ends the
// whole test program, since a bitmap that does not read means the fixture itself is broken.
static BitmapFormat formatOf(QBuffer &file)
{
    BitmapFormat format;
    if (BitmapFormat::read(file, &format) != BitmapFormat::Status::Read)
        qFatal("the test's bitmap does not read");
    return format;
}

// `count` is the number of values, not the end: range(1, 18, 3) gives 1, 4, and so on up to 52.
static QVector<qint64> range(qint64 first, qint64 count, qint64 step = 1)
{
    QVector<qint64> values;
    for (qint64 i = 0; i < count; ++i)
        values << first + i * step;
    return values;
}

// A bitmap with an OS/2 2.x 64-byte header whose pixels are a stream:
// compression 3 is Huffman 1D there, 4 RLE24.
static QByteArray streamBitmap(int width, int height, int bits, quint32 compression, const QByteArray &stream,
                               const QVector<QRgb> &palette = {})
{
    bitmaps::Parts parts;
    // The 64-byte size is what gives compressions 3 and 4 their OS/2 meaning; with the other
    // header, 3 stands for bit fields, as in the 5-6-5 case below.
    parts.infoHeaderSize = 64;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = bits;
    parts.compression = compression;
    parts.palette = palette;
    parts.pixels = stream;
    return bitmaps::assemble(parts);
}

// An RLE24 picture whose deltas leave pixels undefined in the middle rows.
static QByteArray rle24WithDeltas(int width, int height)
{
    bitmaps::RunLengths stream(24);
    for (int y = 0; y < height; ++y) {
        // One pass here covers two rows. For y = 2 it draws pixels 0 to 2, jumps 4 right and 1 row
        // on, then draws pixels 7 and 8 of row 3; the extra ++y keeps row 3 from being coded
        // again. The last row must not be one of these, or the jump would leave the picture: with
        // 37 rows the last pair is 32 and 33.
        if (y % 5 == 2) {
            stream.run(3, 0x102030u * quint32(y % 7));
            stream.delta(4, 1);
            stream.run(2, 0xff8000);
            ++y;
        } else {
            // At a width of 53 this makes five runs of 10 and a last one of 3.
            for (int x = 0; x < width; x += 10)
                stream.run(std::min(10, width - x), quint32(x * 0x10101 + y));
        }
        stream.endOfLine();
    }
    stream.endOfBitmap();
    return streamBitmap(width, height, 24, 4, stream.bytes());
}

static QByteArray huffman(int width, int height)
{
    bitmaps::FaxRows rows;
    // Runs alternate from white, so a row that starts black needs a white run of 0, as when y % 4
    // is 0. Row 7 of 53 pixels is 3 white, 5 black, 45 white. The first two runs take up to 10
    // pixels, so the width must be at least that.
    for (int y = 0; y < height; ++y)
        rows.row({y % 4, 3 + y % 5, width - y % 4 - 3 - y % 5});
    rows.close();
    // Colours other than pure white and black show that the pixels go through the palette.
    return streamBitmap(width, height, 1, 3, rows.bytes(), {qRgb(250, 250, 240), qRgb(20, 0, 90)});
}

void tst_BitmapDecoder::gridsPickFromTheWholePicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<qint64>>("columns");
    QTest::addColumn<QVector<qint64>>("rows");

    struct Coding
    {
        QByteArray name;
        QByteArray bytes;
    };
    // Fourteen codings, each crossed with the six grids below, make 84 rows.
    QVector<Coding> codings;
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
        bitmaps::Form form;
        form.width = 53;
        form.height = 37;
        form.bitsPerPixel = bits;
        codings.append({QByteArray::number(bits) + " bits", bitmaps::crafted(form)});
    }
    bitmaps::Form topDown;
    topDown.width = 53;
    // A negative height marks rows stored from the top down.
    topDown.height = -37;
    topDown.bitsPerPixel = 4;
    codings.append({"4 bits, top-down", bitmaps::crafted(topDown)});
    for (quint32 compression : {1u, 2u}) {
        bitmaps::Form form;
        form.width = 53;
        form.height = 37;
        form.bitsPerPixel = compression == 1 ? 8 : 4;
        form.compression = compression;
        codings.append({compression == 1 ? "RLE8" : "RLE4", bitmaps::crafted(form)});
    }
    codings.append({"RLE24 with deltas", rle24WithDeltas(53, 37)});
    codings.append({"Huffman", huffman(53, 37)});
    // In a top-down file the end holds the lower rows, so these go missing and the last pixel's
    // grid finds none of its rows.
    QByteArray cut = bitmaps::crafted(topDown);
    cut.chop(cut.size() / 3);
    codings.append({"cut file", cut});
    bitmaps::Form bitFields;
    bitFields.width = 53;
    bitFields.height = 37;
    bitFields.bitsPerPixel = 16;
    bitFields.compression = 3;
    QByteArray cutInsideAPixel = bitmaps::crafted(bitFields);
    // Picture row 12, stored 25th of rows of 108 bytes, ends inside pixel
    // 25, a column of the odd columns' grid.
    const quint32 pixelOffset = qFromLittleEndian<quint32>(cutInsideAPixel.constData() + 10);
    // Row 12 of 37 has 24 rows stored before it, as the bottom row comes first. The 25 * 2 bytes
    // are pixels 0 to 24, and the one more byte is half of pixel 25, which must not be drawn from
    // half its value.
    cutInsideAPixel.truncate(int(pixelOffset) + 24 * 108 + 25 * 2 + 1);
    codings.append({"5-6-5 cut inside a pixel", cutInsideAPixel});

    for (const Coding &coding : std::as_const(codings)) {
        auto add = [&](const char *grid, const QVector<qint64> &columns, const QVector<qint64> &rows) {
            QTest::addRow("%s, %s", coding.name.constData(), grid) << coding.bytes << columns << rows;
        };
        add("whole", range(0, 53), range(0, 37));
        add("middle at 1:1", range(11, 20), range(9, 13));
        add("one pixel in three", range(1, 18, 3), range(2, 12, 3));
        add("odd columns from an odd one", range(3, 25, 2), range(0, 37));
        add("last pixel", {52}, {36});
        // Columns 7 and 8 lie on either side of a byte boundary at 1, 2 and 4 bits, and the steps
        // between columns are uneven.
        add("scattered", {0, 7, 8, 31, 52}, {0, 5, 6, 20, 36});
    }
}

void tst_BitmapDecoder::gridsPickFromTheWholePicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<qint64>, columns);
    QFETCH(QVector<qint64>, rows);

    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BitmapFormat format = formatOf(file);
    // Asking for the picture's own size gives one pixel for each stored one. This decode is the
    // reference, so the test shows that both ways agree, not that the colours are right.
    const QImage whole = BitmapDecoder(file, format, QSize(int(format.width), int(format.height))).decode();
    QVERIFY(!whole.isNull());

    // No picture at all when none of the grid's rows is in the file.
    QImage part = BitmapDecoder(file, format, SampleGrid{columns, rows}).decode();
    // A blank part then stands in for the missing one, so the whole decode must have left those
    // pixels transparent as well.
    if (part.isNull()) {
        part = QImage(columns.size(), rows.size(), QImage::Format_ARGB32);
        part.fill(Qt::transparent);
    }
    QCOMPARE(part.size(), QSize(columns.size(), rows.size()));
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < columns.size(); ++x) {
            const QRgb expected = whole.pixel(int(columns[x]), int(rows[y]));
            if (part.pixel(x, y) != expected) {
                QFAIL(qPrintable(QString("picture pixel %1, %2: %3, expected %4")
                                     .arg(columns[x]).arg(rows[y])
                                     .arg(bitmaps::hexColour(part.pixel(x, y)), bitmaps::hexColour(expected))));
            }
        }
    }
}

void tst_BitmapDecoder::rowsCloseTogether_data()
{
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<int>("cutAt");   // bytes kept of the file; 0: all
    QTest::addColumn<QVector<qint64>>("columns");
    QTest::addColumn<QVector<qint64>>("rows");

    // 701 x 300 at 24 bits: 2104 bytes a row, some ten reads of 64 KiB.
    const int middleOfRow150 = 54 + 150 * 2104 + 1001;
    for (bool topDown : {false, true}) {
        const char *order = topDown ? "top-down" : "bottom-up";
        QTest::addRow("%s, every row", order) << topDown << 0 << range(0, 701) << range(0, 300);
        QTest::addRow("%s, every other row and column", order) << topDown << 0 << range(1, 350, 2) << range(0, 150, 2);
        QTest::addRow("%s, one row in three, a middle part", order)
            << topDown << 0 << range(100, 300) << range(2, 99, 3);
        QVector<qint64> uneven;
        // Steps of 1 and 2 take turns: 0, 1, 3, 4, 6, 7 and so on. Only a row that leaves 1 when
        // divided by 3 is followed by a step of 2.
        for (qint64 y = 0; y < 300; y += 1 + y % 3 % 2)
            uneven << y;
        QTest::addRow("%s, uneven steps", order) << topDown << 0 << range(0, 234, 3) << uneven;
        QTest::addRow("%s, cut in a row", order) << topDown << middleOfRow150 << range(1, 350, 2) << range(0, 150, 2);
    }
}

// Rows taken close together are read a span at a time: each pixel is still
// the one stored for it, and those past a cut end are undefined.
void tst_BitmapDecoder::rowsCloseTogether()
{
    QFETCH(bool, topDown);
    QFETCH(int, cutAt);
    QFETCH(QVector<qint64>, columns);
    QFETCH(QVector<qint64>, rows);

    QImage picture(701, 300, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        // Every pixel gets a colour of its own, so one fetched from the wrong place shows. Pixel
        // 300, 290 is 44, 34, 17: the blue part holds what the remainders of 256 lose.
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    }
    QByteArray bytes = bitmaps::fromImage(picture);
    const int rowSize = 2104;
    if (topDown) {
        // Copies the 54 header bytes, then the rows from last to first. The negated height at
        // offset 22 tells the reader about the new order.
        QByteArray flipped = bytes.left(54);
        for (int row = picture.height() - 1; row >= 0; --row)
            flipped += bytes.mid(54 + row * rowSize, rowSize);
        bytes = flipped;
        bitmaps::putLe32(bytes, 22, quint32(-picture.height()));
    }
    // Cut after the flip, so that `cutAt` counts bytes of the file as it is decoded.
    if (cutAt > 0)
        bytes.truncate(cutAt);

    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BitmapFormat format = formatOf(file);
    const QImage part = BitmapDecoder(file, format, SampleGrid{columns, rows}).decode();
    QCOMPARE(part.size(), QSize(columns.size(), rows.size()));
    for (int y = 0; y < rows.size(); ++y) {
        const qint64 storedRow = topDown ? rows[y] : picture.height() - 1 - rows[y];
        for (int x = 0; x < columns.size(); ++x) {
            // A pixel is held only if its third byte is in the file. In the cut row, pixel 331
            // ends at byte 996 of the 1001 kept, while pixel 333 would end at 1002. The picture's
            // own pixels are opaque, so none is mistaken for the undefined 0.
            const bool held = cutAt == 0 || 54 + storedRow * rowSize + columns[x] * 3 + 3 <= cutAt;
            const QRgb expected = held ? picture.pixel(int(columns[x]), int(rows[y])) : 0;
            if (part.pixel(x, y) != expected) {
                QFAIL(qPrintable(QString("picture pixel %1, %2: %3, expected %4")
                                     .arg(columns[x]).arg(rows[y])
                                     .arg(bitmaps::hexColour(part.pixel(x, y)), bitmaps::hexColour(expected))));
            }
        }
    }
}

// A Huffman stream of short runs, some hundred bytes a row.
static QByteArray manyRuns(int width, int height)
{
    bitmaps::FaxRows rows;
    for (int y = 0; y < height; ++y) {
        QVector<int> runs;
        for (int x = 0, i = 0; x < width; ++i) {
            // Run lengths go from 1 to 12, the last cut to the row's end. Row 0 starts with 1, 8,
            // 3, 10.
            const int run = std::min(width - x, 1 + (i * 7 + y) % 12);
            runs << run;
            x += run;
        }
        rows.row(runs);
    }
    rows.close();
    return streamBitmap(width, height, 1, 3, rows.bytes(), {qRgb(255, 255, 255), qRgb(0, 0, 0)});
}

// A big stream, and a part of it read after the index has seen a whole
// pass: far fewer bytes, the same pixels as without the index.
void tst_BitmapDecoder::indexStartsNearTheRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("rowCount");

    bitmaps::Form rle8;
    rle8.width = 3000;
    rle8.height = 4000;
    rle8.bitsPerPixel = 8;
    rle8.compression = 1;
    const QByteArray streams[] = {bitmaps::crafted(rle8), manyRuns(8000, 4000)};
    const char *names[] = {"RLE8", "Huffman"};
    for (int i = 0; i < 2; ++i) {
        // The streams start with the picture's bottom row, so these rows are near the start and
        // the top rows near the end.
        QTest::addRow("%s, bottom rows", names[i]) << streams[i] << 3990 << 10;
        QTest::addRow("%s, middle", names[i]) << streams[i] << 2000 << 30;
        QTest::addRow("%s, top rows", names[i]) << streams[i] << 0 << 5;
    }
}

void tst_BitmapDecoder::indexStartsNearTheRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstRow);
    QFETCH(int, rowCount);
    if (bytesRead() < 0)
        QSKIP("this system does not count the bytes a process reads");

    QTemporaryDir dir;
    QFile file(bitmaps::writeIn(dir, "stream.bmp", bytes));
    // A real file is needed because only reads made through the system are counted; a QBuffer's
    // would not be. Unbuffered, so that QFile's own read-ahead does not blur the count.
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // The first 2000 bytes are enough for the headers and a 256-colour palette, which end at 1078
    // in the RLE8 file.
    QByteArray headers = bytes.left(2000);
    QBuffer headerFile(&headers);
    QVERIFY(headerFile.open(QIODevice::ReadOnly));
    const BitmapFormat format = formatOf(headerFile);
    const int width = int(format.width), height = int(format.height);

    StreamIndex index(format.pixelOffset, format.height);
    // One row and column in a hundred, yet the pass goes through the whole stream: picture row 0
    // is in the grid and is stored last.
    const SampleGrid whole{range(0, width / 100, 100), range(0, height / 100, 100)};
    BitmapDecoder firstPass(file, format, whole);
    firstPass.setIndex(&index);
    QVERIFY(!firstPass.decode().isNull());

    const SampleGrid part{range(100, 400), range(firstRow, rowCount)};
    QImage withIndex, withoutIndex;
    const qint64 readWithIndex = bytesReadBy([&] {
        BitmapDecoder decoder(file, format, part);
        decoder.setIndex(&index);
        withIndex = decoder.decode();
    });
    const qint64 readWithout = bytesReadBy([&] { withoutIndex = BitmapDecoder(file, format, part).decode(); });
    QCOMPARE(withIndex, withoutIndex);
    // The index notes every row here; the stream is read 64 KiB at a time.
    const qint64 rowBytes = bytes.size() / height;
    // Two rows of slack and one 64 KiB block are allowed on top of the rows asked for. `rowBytes`
    // is an average that includes the headers.
    QVERIFY2(readWithIndex <= (rowCount + 2) * rowBytes + 64 * 1024,
             qPrintable(QString("%1 bytes read with the index").arg(readWithIndex)));
    // The bottom rows are left out because they start the stream, so a decode without the index
    // reaches them quickly too.
    if (firstRow < 3000)
        QVERIFY(readWithout > 10 * readWithIndex);
}

void tst_BitmapDecoder::cancelledDecodeStops_data()
{
    QTest::addColumn<QByteArray>("bytes");

    bitmaps::Form rows;
    rows.width = 300;
    rows.height = 200;
    QTest::newRow("rows") << bitmaps::crafted(rows);
    bitmaps::Form rle = rows;
    rle.bitsPerPixel = 8;
    rle.compression = 1;
    QTest::newRow("RLE8") << bitmaps::crafted(rle);
    QTest::newRow("Huffman") << huffman(300, 200);
}

// A decode asked to stop returns no picture, after a few rows at most.
void tst_BitmapDecoder::cancelledDecodeStops()
{
    QFETCH(QByteArray, bytes);

    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BitmapFormat format = formatOf(file);
    BitmapDecoder decoder(file, format, QSize(300, 200));
    int asked = 0;
    // Says yes from the fourth question on. A count of exactly 4 shows that the decoder asked
    // during the work and did not ask again after the yes.
    decoder.setCancelled([&asked] { return ++asked > 3; });
    QVERIFY(decoder.decode().isNull());
    QCOMPARE(asked, 4);
}

// A Huffman bitmap two billion pixels wide, seen whole: the memory of the
// grid's pixels, not of a row.
void tst_BitmapDecoder::wideStreamTakesTheGridsMemory()
{
    if (statusKiB("VmHWM:") < 0)
        QSKIP("this system does not tell a process's peak memory");
    bitmaps::FaxRows rows;
    // The stream has one row of 1012 pixels and nothing more. It is stored first, so it is the
    // bottom row, picture row 2.
    rows.row({5, 7, 1000});
    QByteArray bytes = streamBitmap(2000000000, 3, 1, 3, rows.bytes(), {qRgb(255, 255, 255), qRgb(0, 0, 0)});
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const BitmapFormat format = formatOf(file);

    // Reset once the bitmap is built, so that the growth measured below belongs to the decode
    // alone.
    resetPeakMemory();
    const qint64 residentKiB = statusKiB("VmRSS:");
    const QImage part = BitmapDecoder(file, format, SampleGrid{range(0, 1000, 2000000), range(0, 3)}).decode();
    const qint64 growthKiB = statusKiB("VmHWM:") - residentKiB;
    QCOMPARE(part.size(), QSize(1000, 3));
    QCOMPARE(part.pixel(0, 2), qRgb(255, 255, 255));
    // The grid's second column is picture column 2,000,000, far past the 1012 coded pixels, so it
    // is undefined.
    QCOMPARE(part.pixel(1, 2), 0u);
    // The grid has 3000 pixels, while a single stored row at 1 bit a pixel would already take 250
    // million bytes.
    QVERIFY2(growthKiB < 16 * 1024, qPrintable(QString("%1 KiB").arg(growthKiB)));
}

QTEST_MAIN(tst_BitmapDecoder)
#include "tst_bitmapdecoder.moc"
