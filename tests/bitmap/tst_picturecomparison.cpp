/*
 * Writes pairs of bitmaps to a temporary folder and checks what PictureComparison reports about
 * them. One pattern, defined as a colour for each position, is stored as palette rows, RLE8, 24
 * bits or 32 bits, so that equal pictures have different bytes and only their pixels can match.
 * The builders fill a bitmaps::Parts and pass it to bitmaps::assemble(); bitmaps::writeIn() then
 * puts the bytes in the folder and gives the path to compare. Where results or a search are
 * checked, compare() has to succeed first. Tables write "no point" as (-1, -1), which lies outside
 * any picture.
 */
#include "bitmaps.h"
#include "picturecomparison.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

class tst_PictureComparison : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compare_data();
    void compare();
    void fileThatCannotBeRead_data();
    void fileThatCannotBeRead();
    void findDifference_data();
    void findDifference();
    void progressAndCancel();

private:
    // Shared by the tests and kept as long as the test object. Names such as a.bmp are used again
    // by later data rows, so a file is only good for the row that wrote it.
    QTemporaryDir m_dir;
};

namespace {

using Colour = std::function<QRgb(int x, int y)>;

// No channel is 0 in any entry, so a pixel replaced by black differs in red, green and blue, by
// exactly its own values.
const QVector<QRgb> palette = {qRgb(200, 30, 30), qRgb(30, 180, 60), qRgb(20, 40, 220), qRgb(128, 128, 128)};

// Runs of two pixels of one index, shifted from row to row.
int indexAt(int x, int y)
{
    // Row 0 of a picture 6 wide is 0 0 1 1 2 2 and row 1 is 1 1 2 2 3 3. The shift makes a mix-up
    // of rows visible.
    return (x / 2 + y) % 4;
}

QRgb colourAt(int x, int y)
{
    return palette[indexAt(x, y)];
}

// The pattern with one pixel of another colour.
Colour changed(int atX, int atY, QRgb colour)
{
    // Captured by value, because the returned function is called after the arguments are gone.
    return [=](int x, int y) { return x == atX && y == atY ? colour : colourAt(x, y); };
}

QByteArray paletteRows(int bits, int width, int height, bool topDown)
{
    bitmaps::Parts parts;
    parts.width = width;
    // A negative height marks a bitmap as stored top-down. packRows() gets the same signed height,
    // so the order of the rows agrees with the header.
    parts.height = topDown ? -height : height;
    parts.bitsPerPixel = bits;
    parts.palette = palette;
    parts.pixels = bitmaps::packRows(width, parts.height, bits, indexAt);
    return bitmaps::assemble(parts);
}

// An RLE8 stream of the bottom `rows` rows; the rows above it are undefined.
QByteArray rle8(int width, int height, int rows)
{
    bitmaps::RunLengths stream(8);
    // Run-length bitmaps are stored from the bottom row up. With a height of 4 and 2 rows this
    // writes y = 3 and y = 2, and rows 0 and 1 never appear in the stream.
    for (int y = height - 1; y >= height - rows; --y) {
        // The steps of two match the pairs that indexAt() makes; with an odd width the last run is
        // one pixel.
        for (int x = 0; x < width; x += 2)
            stream.run(std::min(2, width - x), quint32(indexAt(x, y)));
        // The last row gets no end-of-line mark, since the end-of-bitmap mark closes it.
        if (y > height - rows)
            stream.endOfLine();
    }
    stream.endOfBitmap();
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    parts.palette = palette;
    parts.pixels = stream.bytes();
    return bitmaps::assemble(parts);
}

// Colours stored whole: 24 bits, 32 bits with the fourth byte unused, or
// 32 bits with an alpha mask.
enum class Direct { Bits24, Bits32, Bits32Alpha };

QByteArray direct(Direct form, int width, int height, bool topDown, const Colour &colour = colourAt)
{
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = topDown ? -height : height;
    parts.bitsPerPixel = form == Direct::Bits24 ? 24 : 32;
    if (form == Direct::Bits32Alpha) {
        // The 56-byte header has room for an alpha mask after the three colour masks, and
        // compression 3 says that the masks apply.
        parts.infoHeaderSize = 56;
        parts.compression = 3;
        parts.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    }
    parts.pixels = bitmaps::packRows(width, parts.height, parts.bitsPerPixel, [&](int x, int y) {
        const QRgb pixel = colour(x, y);
        // Without an alpha mask the top byte is cleared, so the unused fourth byte of a 32-bit
        // pixel is stored as 0 and must not be read as transparency.
        return quint64(form == Direct::Bits32Alpha ? pixel : pixel & 0xffffff);
    });
    return bitmaps::assemble(parts);
}

using Maxima = QVector<int>; // red, green, blue, alpha

} // namespace

void tst_PictureComparison::initTestCase()
{
    // Qt Test runs this before the other tests and their data functions, some of which already
    // write to the folder.
    QVERIFY(m_dir.isValid());
}

void tst_PictureComparison::compare_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<QSize>("sizeB");
    QTest::addColumn<qint64>("compared");
    QTest::addColumn<qint64>("different");
    // (-1, -1) for none.
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<Maxima>("maxima");

    const int w = 6;
    const int h = 4;
    const QByteArray reference = paletteRows(8, w, h, false);
    const QSize size(w, h);
    const QPoint none(-1, -1);
    const Maxima zero{0, 0, 0, 0};

    const struct
    {
        const char *name;
        QByteArray bytes;
    } sameForms[] = {
        {"8-bit rows top-down", paletteRows(8, w, h, true)},
        {"4-bit rows", paletteRows(4, w, h, false)},
        {"RLE8", rle8(w, h, h)},
        {"24 bits bottom-up", direct(Direct::Bits24, w, h, false)},
        {"24 bits top-down", direct(Direct::Bits24, w, h, true)},
        {"32 bits", direct(Direct::Bits32, w, h, false)},
        {"32 bits with opaque alpha, top-down", direct(Direct::Bits32Alpha, w, h, true, [](int x, int y) {
             return colourAt(x, y) | 0xff000000;
         })},
    };
    for (const auto &form : sameForms) {
        // The casts to qint64 are needed because Qt Test wants the streamed type to match the
        // column's type exactly.
        QTest::addRow("8-bit rows against %s", form.name)
            << reference << form.bytes << 0 << size << qint64(w * h) << qint64(0) << none << zero;
    }

    // Pixel (3, 2) has index (3 / 2 + 2) % 4 = 3, the grey of 128, and becomes red 133 and blue
    // 121. The maxima are absolute: 5 and 7.
    const QRgb shifted = qRgb(qRed(colourAt(3, 2)) + 5, qGreen(colourAt(3, 2)), qBlue(colourAt(3, 2)) - 7);
    const QByteArray onePixel = direct(Direct::Bits24, w, h, true, changed(3, 2, shifted));
    QTest::newRow("one pixel changed, RLE8 against 24 bits")
        << rle8(w, h, h) << onePixel << 0 << size << qint64(w * h) << qint64(1) << QPoint(3, 2)
        << Maxima{5, 0, 7, 0};
    // The largest change, 7, equals the tolerance and isn't counted, but the maxima still report
    // it. With 6 in the next row the pixel counts.
    QTest::newRow("within the tolerance") << reference << onePixel << 7 << size << qint64(w * h) << qint64(0)
        << none << Maxima{5, 0, 7, 0};
    QTest::newRow("past the tolerance") << reference << onePixel << 6 << size << qint64(w * h) << qint64(1)
        << QPoint(3, 2) << Maxima{5, 0, 7, 0};

    // Stored bottom-up, (0, 3) comes before (5, 1); both are grey.
    const Colour twoPixels = [](int x, int y) {
        if ((x == 5 && y == 1) || (x == 0 && y == 3))
            return qRgb(0, 0, 0);
        return colourAt(x, y);
    };
    QTest::newRow("first difference in reading order")
        << reference << direct(Direct::Bits24, w, h, false, twoPixels) << 0 << size << qint64(w * h) << qint64(2)
        << QPoint(5, 1) << Maxima{128, 128, 128, 0};

    const Colour opaque = [](int x, int y) { return colourAt(x, y) | 0xff000000; };
    const Colour translucent = [](int x, int y) {
        return x == 1 && y == 0 ? (colourAt(x, y) & 0xffffff) | 0x80000000 : colourAt(x, y) | 0xff000000;
    };
    // The colours are equal and only alpha differs at (1, 0): 255 - 128 = 127.
    QTest::newRow("alpha only") << direct(Direct::Bits32Alpha, w, h, false, opaque)
        << direct(Direct::Bits32Alpha, w, h, false, translucent) << 0 << size << qint64(w * h) << qint64(1)
        << QPoint(1, 0) << Maxima{0, 0, 0, 127};

    // The stream holds the bottom two rows: the top two are transparent.
    const Colour topTransparent = [](int x, int y) { return y < 2 ? 0 : colourAt(x, y) | 0xff000000; };
    QTest::newRow("undefined pixels are transparent")
        << rle8(w, h, 2) << direct(Direct::Bits32Alpha, w, h, false, topTransparent) << 0 << size
        << qint64(w * h) << qint64(0) << none << zero;
    // The undefined pixels have 0 in all four channels. Rows 0 and 1 use all four palette entries,
    // so the maxima are the largest red, green and blue of the palette and full alpha, over 2 x 6
    // = 12 pixels.
    QTest::newRow("undefined pixels against opaque ones")
        << rle8(w, h, 2) << reference << 0 << size << qint64(w * h) << qint64(2 * w) << QPoint(0, 0)
        << Maxima{200, 180, 220, 255};

    // The sizes are 6 x 4 and 9 x 3, so 6 x 3 = 18 pixels are compared. None differs, yet
    // identical() must be false because the sizes do.
    QTest::newRow("B wider and shorter, the common part the same")
        << reference << direct(Direct::Bits24, w + 3, h - 1, false) << 0 << QSize(w + 3, h - 1)
        << qint64(w * (h - 1)) << qint64(0) << none << zero;
    QTest::newRow("B narrower, a difference in the common part")
        << reference << direct(Direct::Bits24, w - 2, h, true, changed(1, 3, qRgb(0, 0, 0))) << 0
        << QSize(w - 2, h) << qint64((w - 2) * h) << qint64(1) << QPoint(1, 3)
        << Maxima{qRed(colourAt(1, 3)), qGreen(colourAt(1, 3)), qBlue(colourAt(1, 3)), 0};

    // Wide enough that its rows are read in more than one band.
    const int bigWidth = 2048;
    const int bigHeight = 600;
    // Pixel (7, 550) has index (3 + 550) % 4 = 1, so against black the maxima are 30, 180 and 60.
    QTest::newRow("a difference in a later band")
        << direct(Direct::Bits24, bigWidth, bigHeight, false)
        << direct(Direct::Bits24, bigWidth, bigHeight, false, changed(7, 550, qRgb(0, 0, 0))) << 0
        << QSize(bigWidth, bigHeight) << qint64(bigWidth) * bigHeight << qint64(1) << QPoint(7, 550)
        << Maxima{qRed(colourAt(7, 550)), qGreen(colourAt(7, 550)), qBlue(colourAt(7, 550)), 0};
}

void tst_PictureComparison::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, tolerance);
    QFETCH(QSize, sizeB);
    QFETCH(qint64, compared);
    QFETCH(qint64, different);
    QFETCH(QPoint, first);
    QFETCH(Maxima, maxima);

    PictureComparison comparison(bitmaps::writeIn(m_dir, "a.bmp", a), bitmaps::writeIn(m_dir, "b.bmp", b));
    comparison.setTolerance(tolerance);
    QVERIFY2(comparison.compare(), qPrintable(comparison.errorString()));
    const PictureComparison::Result &result = comparison.result();
    QCOMPARE(result.sizeB, sizeB);
    QCOMPARE(result.comparedPixels, compared);
    QCOMPARE(result.differentPixels, different);
    QCOMPARE(result.firstDifference.value_or(QPoint(-1, -1)), first);
    QCOMPARE((Maxima{result.maxRed, result.maxGreen, result.maxBlue, result.maxAlpha}), maxima);
    // Pixels within the tolerance don't count here: the picture with maxima of 5 and 7 is
    // identical at a tolerance of 7.
    QCOMPARE(result.identical(), different == 0 && result.sizeA == sizeB);
}

void tst_PictureComparison::fileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("failed");

    const QString picture = bitmaps::writeIn(m_dir, "picture.bmp", paletteRows(8, 6, 4, false));
    const QString missing = m_dir.filePath("missing.bmp");
    // A bitmap starts with the letters BM; this file exists and can be opened, but has no such
    // start.
    const QString text = bitmaps::writeIn(m_dir, "text.bmp", "pas une image");

    QTest::newRow("A missing") << missing << picture << missing;
    QTest::newRow("B missing") << picture << missing << missing;
    QTest::newRow("B a folder") << picture << m_dir.path() << m_dir.path();
    QTest::newRow("B not a picture") << picture << text << text;
}

void tst_PictureComparison::fileThatCannotBeRead()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, failed);

    PictureComparison comparison(a, b);
    QVERIFY(!comparison.compare());
    // The path has to come back just as it was given, and it has to be the file at fault: B's when
    // A could be read.
    QCOMPARE(comparison.failedFile(), failed);
    QVERIFY(!comparison.errorString().isEmpty());
}

void tst_PictureComparison::findDifference_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<bool>("forward");
    // (-1, -1) for none.
    QTest::addColumn<QPoint>("found");

    // Differences at (5, 0), (0, 2), (3, 2) and (2, 3) of a 6 x 4 picture.
    const QPoint none(-1, -1);
    // The starting point itself isn't searched: going forward from the difference at (5, 0) finds
    // (0, 2). That is why a search of the whole picture starts at x = -1, one step before the
    // first pixel.
    QTest::newRow("from before the start") << QPoint(-1, 0) << true << QPoint(5, 0);
    QTest::newRow("the next on its row") << QPoint(0, 2) << true << QPoint(3, 2);
    QTest::newRow("the next on a later row") << QPoint(5, 0) << true << QPoint(0, 2);
    QTest::newRow("from a pixel between") << QPoint(4, 2) << true << QPoint(2, 3);
    QTest::newRow("none after the last") << QPoint(2, 3) << true << none;
    QTest::newRow("from past the end") << QPoint(0, 1000) << false << QPoint(2, 3);
    QTest::newRow("the previous on its row") << QPoint(3, 2) << false << QPoint(0, 2);
    QTest::newRow("the previous on an earlier row") << QPoint(0, 2) << false << QPoint(5, 0);
    QTest::newRow("none before the first") << QPoint(5, 0) << false << none;
}

void tst_PictureComparison::findDifference()
{
    QFETCH(QPoint, from);
    QFETCH(bool, forward);
    QFETCH(QPoint, found);

    const Colour fourPixels = [](int x, int y) {
        const QPoint at(x, y);
        if (x >= 6)
            return qRgb(0, 0, 0);
        // Flipping the lowest bit changes red by 1, the smallest difference there is; it counts
        // because no tolerance is set.
        if (at == QPoint(5, 0) || at == QPoint(0, 2) || at == QPoint(3, 2) || at == QPoint(2, 3))
            return qRgb(qRed(colourAt(x, y)) ^ 1, qGreen(colourAt(x, y)), qBlue(colourAt(x, y)));
        return colourAt(x, y);
    };
    // B is wider, and differs past A's edge too: only the common part is searched.
    PictureComparison comparison(bitmaps::writeIn(m_dir, "a.bmp", rle8(6, 4, 4)),
                                 bitmaps::writeIn(m_dir, "b.bmp", direct(Direct::Bits24, 8, 4, false, fourPixels)));
    QVERIFY(comparison.compare());
    const auto direction = forward ? PictureComparison::Direction::Forward : PictureComparison::Direction::Backward;
    QCOMPARE(comparison.findDifference(from, direction).value_or(QPoint(-1, -1)), found);
    // A search that finds nothing returns no point, so the empty file name is what tells it from
    // one that couldn't read a file.
    QVERIFY(comparison.failedFile().isEmpty());
    // The search leaves the count alone.
    QCOMPARE(comparison.result().differentPixels, 4);
    QCOMPARE(comparison.result().firstDifference, std::optional<QPoint>(QPoint(5, 0)));
}

// The progress reaches every row; a comparison stopped on its way fails
// without naming a file.
void tst_PictureComparison::progressAndCancel()
{
    const QByteArray big = direct(Direct::Bits24, 2048, 1200, false);
    const QString a = bitmaps::writeIn(m_dir, "big-a.bmp", big);
    const QString b = bitmaps::writeIn(m_dir, "big-b.bmp", big);

    PictureComparison comparison(a, b);
    QVector<qint64> done;
    comparison.setProgress([&done](qint64 rows, qint64 all) {
        // A failed QCOMPARE returns from the lambda only; the failure is recorded and the
        // comparison goes on.
        QCOMPARE(all, qint64(1200));
        done << rows;
    });
    QVERIFY(comparison.compare());
    // The picture is 1200 rows of 6144 bytes, enough for the progress to be reported more than
    // once.
    QVERIFY(done.size() > 1);
    QVERIFY(std::is_sorted(done.begin(), done.end()));
    QCOMPARE(done.last(), qint64(1200));

    int bands = 0;
    comparison.setProgress([&bands](qint64, qint64) { ++bands; });
    // True from the first progress report on, so the comparison has to stop before a second one:
    // `bands` stays at 1.
    comparison.setCancelled([&bands] { return bands >= 1; });
    QVERIFY(!comparison.compare());
    QCOMPARE(bands, 1);
    QVERIFY(comparison.failedFile().isEmpty());
    // The cancel function is still set and `bands` is still 1, so the search is stopped too. It
    // returns no point and, like the comparison, blames no file.
    QVERIFY(!comparison.findDifference(QPoint(-1, 0), PictureComparison::Direction::Forward));
    QVERIFY(comparison.failedFile().isEmpty());
}

QTEST_MAIN(tst_PictureComparison)
#include "tst_picturecomparison.moc"
