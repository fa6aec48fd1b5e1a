/*
 * Checks Huffman1DDecoder against three kinds of stream, each read through a ChunkedInput on a
 * QIODevice. Hand-written bit strings pin down what a row leaves in the buffer when it is
 * complete, cut short or broken, strips from libtiff cover run lengths in bulk, and a corpus
 * bitmap takes the decoded pixels through a palette. Each test asks a single decoder for its rows
 * in order, because a call goes on in the stream where the previous one stopped. The strip and
 * bitmap tests end with one call more, which must return false. Buffers hold one byte a pixel, 0
 * white and 1 black.
 */
#include "chunkedinput.h"
#include "huffman1d.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <tiffio.h>

#include <functional>

// Decodes rows of the one-dimensional fax code: rows written bit by bit from
// the code tables, rows that libtiff's fax encoder writes, and BMP Suite's
// Huffman-compressed bitmap.
class tst_Huffman1D : public QObject
{
    Q_OBJECT

private slots:
    void handEncodedRows_data();
    void handEncodedRows();
    void libtiffRows_data();
    void libtiffRows();
    void bmpSuiteBitmap();
};

namespace {

// Bytes of `bits` ('0' and '1', spaces ignored), most significant bit first,
// the last byte filled with zeros.
QByteArray packBits(const QString &bits)
{
    QByteArray bytes;
    int count = 0;
    for (const QChar bit : bits) {
        if (bit == ' ')
            continue;
        // A zero byte is added at bits 0, 8, 16 and so on, so only the 1 bits need setting and the
        // tail is already filled with zeros. "1000 11 1000" gives 0x8E 0x00: eight bits, then two
        // bits and six of fill.
        if (count % 8 == 0)
            bytes.append('\0');
        if (bit == '1')
            bytes[bytes.size() - 1] = char(bytes.at(bytes.size() - 1) | 0x80 >> count % 8);
        ++count;
    }
    return bytes;
}

// The pixels a row leaves in a buffer, '0' white, '1' black, '.' untouched.
constexpr quint8 untouched = 0xEE;

QString pixelText(const QByteArray &pixels)
{
    // The cast to quint8 matters where char is signed: 0xEE would otherwise be negative and never
    // equal `untouched`. A pixel of 2 would show as '2', so a wrong value fails the comparison
    // too.
    QString text;
    for (const char pixel : pixels)
        text += quint8(pixel) == untouched ? QChar('.') : QChar('0' + pixel);
    return text;
}

QString pixels(int white, int black = 0, int whiteAgain = 0)
{
    return QString(white, '0') + QString(black, '1') + QString(whiteAgain, '0');
}

// The index of the first pixel where `decoded` differs from `expected`.
int firstDifference(const QByteArray &decoded, const QByteArray &expected)
{
    // Without a difference the result is the size of the shorter array, so a caller knows that two
    // rows match only when it gets the full width back.
    int index = 0;
    while (index < decoded.size() && index < expected.size()
           && decoded.at(index) == expected.at(index))
        ++index;
    return index;
}

// Eleven zeros and a one. The space at the end is dropped by packBits() and keeps the codes apart
// when strings are joined.
const QString endOfLine = "000000000001 ";

// A row of one byte a pixel, 0 white and 1 black, from runs that start white.
QByteArray rowOfRuns(std::initializer_list<int> runs)
{
    QByteArray row;
    char colour = 0;
    for (const int run : runs) {
        row.append(run, colour);
        // The colour flips after a run of 0 as well, which is how { 0, 5 } makes a row of five
        // black pixels.
        colour ^= 1;
    }
    return row;
}

// Writes `rows` (`width` pixels each) as a one-strip TIFF compressed with the
// one-dimensional fax code, and returns the strip's bytes.
QByteArray libtiffStrip(const QString &folder, const QByteArrayList &rows, int width,
                        bool withEndOfLines)
{
    const QByteArray path = QDir(folder).filePath("rows.tif").toLocal8Bit();
    TIFF *out = TIFFOpen(path.constData(), "w");
    if (!out)
        return {};
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, quint32(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, quint32(rows.size()));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    // With all rows in one strip, reading strip 0 back returns the whole picture.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, quint32(rows.size()));
    // Zero bits are white, so the 1 bits packed below stand for black, as in the rows passed in.
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    // The compression has to be set before the two tags that follow: they belong to the fax codec,
    // and libtiff knows them only once that codec is chosen.
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, quint32(0));
    // Classic mode writes an end-of-line code before each row and a run of them after the last.
    // The other mode leaves both out, so that only the width tells where a row ends.
    TIFFSetField(out, TIFFTAG_FAXMODE,
                 withEndOfLines ? FAXMODE_CLASSIC : FAXMODE_NOEOL | FAXMODE_NORTC);
    QByteArray packed((width + 7) / 8, '\0');
    for (int y = 0; y < rows.size(); ++y) {
        // Only black pixels are written below, so bits of the previous row would stay set without
        // this.
        packed.fill('\0');
        for (int x = 0; x < width; ++x) {
            if (rows.at(y).at(x))
                packed[x / 8] = char(packed.at(x / 8) | 0x80 >> x % 8);
        }
        if (TIFFWriteScanline(out, packed.data(), quint32(y), 0) < 0) {
            TIFFClose(out);
            return {};
        }
    }
    // Closing writes out the buffered strip and the directory; the file can't be read back before
    // that.
    TIFFClose(out);

    TIFF *in = TIFFOpen(path.constData(), "r");
    if (!in)
        return {};
    QByteArray strip(int(TIFFRawStripSize(in, 0)), '\0');
    const tmsize_t length = TIFFReadRawStrip(in, 0, strip.data(), strip.size());
    TIFFClose(in);
    // A failed or short read becomes an empty array, the same answer as the other failures here,
    // so the caller has one thing to check.
    return length == strip.size() ? strip : QByteArray();
}

// Calls `row` for 0, 1, 2 and so on in that order; rows drawn from a shared random generator
// depend on it to be the same in each run.
QByteArrayList rowsFrom(int count, const std::function<QByteArray(int)> &row)
{
    QByteArrayList rows;
    for (int y = 0; y < count; ++y)
        rows << row(y);
    return rows;
}

// Runs of random lengths, mostly short, some past the longest make-up code.
QByteArray randomRuns(QRandomGenerator &random, int width)
{
    QByteArray row;
    char colour = 0;
    while (row.size() < width) {
        // The upper bound is exclusive: about three runs in four are 1 to 69 pixels long, the
        // others 1 to 5999. The last run is cut to what is left of the width, so the row comes out
        // at exactly `width` pixels.
        const int longest = random.bounded(4) == 0 ? 6000 : 70;
        row.append(std::min(random.bounded(1, longest), width - int(row.size())), colour);
        colour ^= 1;
    }
    return row;
}

} // namespace

void tst_Huffman1D::handEncodedRows_data()
{
    QTest::addColumn<QString>("bits");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<int>("visibleWidth");
    // what each call leaves in the buffer; the calls past `completeRows` return false
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("completeRows");

    QTest::newRow("terminating codes")
        << "1000 11 1000" // white 3, black 2, white 3
        << qint64(8) << 8 << QStringList { "00011000", "........" } << 1;
    QTest::newRow("longest terminating codes")
        << "00110100 000001100111 0111" // white 63, black 63, white 2
        << qint64(128) << 128 << QStringList { pixels(63, 63, 2) } << 1;
    QTest::newRow("row starting black")
        << "00110101 011 1011" // white 0, black 4, white 4
        << qint64(8) << 8 << QStringList { "11110000" } << 1;
    QTest::newRow("black run of 0 inside a row")
        << "0111 0000110111 1000" // white 2, black 0, white 3
        << qint64(5) << 5 << QStringList { "00000" } << 1;
    QTest::newRow("white make-up")
        << "11011 0111 011" // white 64 + 2, black 4
        << qint64(70) << 70 << QStringList { pixels(66, 4) } << 1;
    QTest::newRow("black make-up")
        << "00110101 000011001000 0000110111 11011 10011" // white 0, black 128 + 0, white 64 + 8
        << qint64(200) << 200 << QStringList { pixels(0, 128, 72) } << 1;
    QTest::newRow("longest make-up codes")
        << "010011011 00110101 0000001100101 010" // white 1728 + 0, black 1728 + 1
        << qint64(3457) << 3457 << QStringList { pixels(1728, 1729) } << 1;
    QTest::newRow("extended make-up, white")
        << "00000001000 10011" // white 1792 + 8
        << qint64(1800) << 1800 << QStringList { pixels(1800) } << 1;
    QTest::newRow("extended make-up, black, two in a run")
        << "00110101 000000011111 000000011110 0000110111" // white 0, black 2560 + 2496 + 0
        << qint64(5056) << 5056 << QStringList { pixels(0, 5056) } << 1;
    // The six end-of-line codes at the end hold no row, so the third call returns false and leaves
    // its buffer alone.
    QTest::newRow("end-of-line codes, fill bits and end of page")
        << "0000 " + endOfLine + "1000 11 1000 " // fill, EOL, white 3, black 2, white 3
           + "0000000 " + endOfLine + "00110101 0010 0111 " // fill, EOL, white 0, black 6, white 2
           + endOfLine.repeated(6)
        << qint64(8) << 8 << QStringList { "00011000", "11111100", "........" } << 2;
    QTest::newRow("rows without end-of-line codes")
        << "1000 11 1000 00110101 0010 0111"
        << qint64(8) << 8 << QStringList { "00011000", "11111100", "........" } << 2;
    // Five pixels are written before the bits run out. The call returns false, yet what it decoded
    // stays in the buffer.
    QTest::newRow("stream ending inside a row")
        << "1000 11" // white 3, black 2
        << qint64(8) << 8 << QStringList { "00011...", "........" } << 0;
    // An end-of-line code closes a row early: the call still returns true, and the five pixels it
    // had no code for stay untouched.
    QTest::newRow("end-of-line code inside a row")
        << endOfLine + "1000 " + endOfLine + "10011 " + endOfLine // white 3, EOL, white 8, EOL
        << qint64(8) << 8 << QStringList { "000.....", "00000000", "........" } << 2;
    // After an invalid code the second call fails as well, even though an end-of-line code and a
    // full white row follow in the stream.
    QTest::newRow("invalid code inside a row")
        << "1000 000000001 1100 " + endOfLine + "10011" // white 3, 8 zeros and a 1, ..., white 8
        << qint64(8) << 8 << QStringList { "000.....", "........" } << 0;
    QTest::newRow("ten zeros and a one are no end-of-line code")
        << "0000000000 1 10011" // ..., white 8
        << qint64(8) << 8 << QStringList { "........", "........" } << 0;
    // Only 4 of the 10 pixels go into the buffer, but the codes of the whole row are consumed:
    // black 7 shows as one pixel, and the next row still starts in the right place.
    QTest::newRow("visible part narrower than the row")
        << "1000 00011 " + endOfLine + "00110101 011 1110" // white 3, black 7, EOL, white 0, black 4, white 6
        << qint64(10) << 4 << QStringList { "0001", "1111", "...." } << 2;
    // Both rows add up to the width: 3 + 39 x 2560 + 128 + 29 and 39 x 2560 + 128 + 32 are 100000
    // each.
    QTest::newRow("very wide row")
        << "00110101 10 " + QString("000000011111 ").repeated(39) + "10010 00000010 "
           // white 0, black 3, white 2560 x 39 + 128 + 29
           + QString("000000011111 ").repeated(39) + "10010 00011011"
           // white 2560 x 39 + 128 + 32
        << qint64(100000) << 5 << QStringList { "11100", "00000", "....." } << 2;
    // Black 4 is cut to the 2 pixels left of 5. The codes after it, white 1 and black 1, are
    // skipped up to the next end-of-line code and must not open the second row.
    QTest::newRow("rows longer than the width, with end-of-line codes")
        << endOfLine + "1000 011 000111 010 " // EOL, white 3, black 4 (cut), white 1, black 1
           + endOfLine + "0111 10 " + endOfLine // EOL, white 2, black 3, EOL
        << qint64(5) << 5 << QStringList { "00011", "00111", "....." } << 2;
    // With no end-of-line codes to look for, the code right after the cut run opens the next row:
    // white 1, black 4 gives 01111.
    QTest::newRow("rows longer than the width, without end-of-line codes")
        << "1000 011 000111 011" // white 3, black 4 (cut); white 1, black 4
        << qint64(5) << 5 << QStringList { "00011", "01111", "....." } << 2;
    // The make-up code alone passes the width, but its terminating code still belongs to the run
    // and has to be consumed. Left in the stream, it would be taken for the start of the second
    // row.
    QTest::newRow("make-up code past the width")
        << "11011 00110101 00110101 10 1111" // white 64 + 0 (cut); white 0, black 3, white 7
        << qint64(10) << 10 << QStringList { pixels(10), pixels(0, 3, 7) } << 2;
    QTest::newRow("row ending with a make-up code and a run of 0")
        << "11011 00110101 00110101 0000001111 0000110111" // white 64 + 0; white 0, black 64 + 0
        << qint64(64) << 64 << QStringList { pixels(64), pixels(0, 64) } << 2;
}

void tst_Huffman1D::handEncodedRows()
{
    QFETCH(QString, bits);
    QFETCH(qint64, width);
    QFETCH(int, visibleWidth);
    QFETCH(QStringList, rows);
    QFETCH(int, completeRows);

    QByteArray stream = packBits(bits);
    QBuffer file(&stream);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ChunkedInput input(file, 0, stream.size());
    Huffman1DDecoder decoder(input);
    const int guard = 4;
    for (int y = 0; y < rows.size(); ++y) {
        // The guard bytes behind the visible pixels must keep their marker, which shows that
        // readRow() writes nothing there.
        QByteArray buffer(visibleWidth + guard, char(untouched));
        const bool complete = decoder.readRow(width, reinterpret_cast<quint8 *>(buffer.data()),
                                              visibleWidth);
        QCOMPARE(complete, y < completeRows);
        QCOMPARE(pixelText(buffer.left(visibleWidth)), rows.at(y));
        QCOMPARE(pixelText(buffer.mid(visibleWidth)), QString(guard, '.'));
    }
}

void tst_Huffman1D::libtiffRows_data()
{
    QTest::addColumn<QByteArrayList>("rows");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("withEndOfLines");

    // Row k holds runs of k pixels in both colours, so that together the rows
    // use every terminating and make-up code.
    const int longRun = 2623;
    // 2623 is 2560 + 63, the longest run that one make-up code and one terminating code can give.
    // The width of 5248 leaves room for two such runs and at least 2 pixels more.
    const int pairedWidth = 2 * longRun + 2;
    const QByteArrayList whiteFirst = rowsFrom(longRun + 1, [=](int k) {
        return rowOfRuns({ k, k, pairedWidth - 2 * k });
    });
    const QByteArrayList blackFirst = rowsFrom(longRun, [=](int k) {
        return rowOfRuns({ 0, k + 1, k + 1, pairedWidth - 2 * (k + 1) });
    });
    // The fixed seed gives the same rows in each run. The three random pictures draw from this one
    // generator in turn, so changing the size of one changes those after it.
    QRandomGenerator random(1729);
    const QByteArrayList randomPixels = rowsFrom(400, [&](int) {
        QByteArray row(1001, '\0');
        for (char &pixel : row)
            pixel = char(random.bounded(2));
        return row;
    });
    const QByteArrayList randomLengths = rowsFrom(300, [&](int) {
        return randomRuns(random, 6007);
    });
    // A run of 100003 takes 39 codes of 2560 and 163 pixels more.
    const QByteArrayList wide = {
        rowOfRuns({ 100003 }),
        rowOfRuns({ 0, 100003 }),
        rowOfRuns({ 50000, 50003 }),
        randomRuns(random, 100003),
    };
    const QByteArrayList narrow = rowsFrom(9, [](int y) { return QByteArray(1, char(y % 2)); });

    const struct {
        const char *name;
        QByteArrayList rows;
        int width;
    } pictures[] = {
        { "runs of every length, white first", whiteFirst, pairedWidth },
        { "runs of every length, black first", blackFirst, pairedWidth },
        { "random pixels", randomPixels, 1001 },
        { "random run lengths", randomLengths, 6007 },
        { "wide rows", wide, 100003 },
        { "one pixel a row", narrow, 1 },
    };
    for (const bool withEndOfLines : { true, false }) {
        for (const auto &picture : pictures) {
            QTest::addRow("%s, %s", picture.name,
                          withEndOfLines ? "end-of-line codes" : "no end-of-line codes")
                << picture.rows << picture.width << withEndOfLines;
        }
    }
}

void tst_Huffman1D::libtiffRows()
{
    QFETCH(QByteArrayList, rows);
    QFETCH(int, width);
    QFETCH(bool, withEndOfLines);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QByteArray strip = libtiffStrip(folder.path(), rows, width, withEndOfLines);
    QVERIFY2(!strip.isEmpty(), "libtiff wrote no strip");

    QBuffer file(&strip);
    QVERIFY(file.open(QIODevice::ReadOnly));
    ChunkedInput input(file, 0, strip.size());
    Huffman1DDecoder decoder(input);
    QByteArray decoded(width, '\0');
    for (int y = 0; y < rows.size(); ++y) {
        // Filled anew for each row, so a pixel the decoder leaves out shows as a difference and
        // not as a leftover of the row before.
        decoded.fill(char(untouched));
        QVERIFY2(decoder.readRow(width, reinterpret_cast<quint8 *>(decoded.data()), width),
                 qPrintable(QString("row %1 is incomplete").arg(y)));
        const int x = firstDifference(decoded, rows.at(y));
        QVERIFY2(x == width, qPrintable(QString("row %1 differs from pixel %2 on").arg(y).arg(x)));
    }
    QVERIFY(!decoder.readRow(width, reinterpret_cast<quint8 *>(decoded.data()), width));
}

// Compares BMP Suite's Huffman-compressed bitmap with the same picture stored
// uncompressed.
void tst_Huffman1D::bmpSuiteBitmap()
{
    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    if (corpus.isEmpty())
        QSKIP("TAVREL_BMP_CORPUS is not set; point it at the BMP Suite folder to run this test");
    QFile file(QDir(corpus).filePath("q/pal1huffmsb.bmp"));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered), qPrintable(file.fileName()));
    const QImage expected = QImage(QDir(corpus).filePath("g/pal1.bmp"))
                                    .convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());

    // 14 bytes of file header, 64 of information header and two palette entries of 4 bytes, which
    // therefore start at 78 and 82.
    const QByteArray header = file.read(86);
    QCOMPARE(header.size(), 86);
    const auto le32 = [&](int offset) { return qFromLittleEndian<qint32>(header.constData() + offset); };
    QCOMPARE(le32(14), 64); // OS/2 2.x information header
    QCOMPARE(le32(30), 3); // Huffman 1D
    const int width = le32(18);
    const int height = le32(22);
    // Also keeps the coordinates passed to expected.pixel() below inside the picture.
    QCOMPARE(QSize(width, height), expected.size());
    // An entry is stored as blue, green, red and a fourth byte, so a little-endian read gives
    // 0x00RRGGBB once that byte is masked off. Full alpha is added because the expected picture
    // was converted to ARGB32.
    const QRgb palette[] = {
        0xFF000000 | (qFromLittleEndian<quint32>(header.constData() + 78) & 0xFFFFFF),
        0xFF000000 | (qFromLittleEndian<quint32>(header.constData() + 82) & 0xFFFFFF),
    };

    ChunkedInput input(file, le32(10), file.size());
    Huffman1DDecoder decoder(input);
    QByteArray indices(width, '\0');
    for (int row = 0; row < height; ++row) {
        QVERIFY2(decoder.readRow(width, reinterpret_cast<quint8 *>(indices.data()), width),
                 qPrintable(QString("row %1 is incomplete").arg(row)));
        // The rows are stored bottom-up: the first one decoded is the last of the picture.
        const int y = height - 1 - row;
        for (int x = 0; x < width; ++x) {
            if (palette[int(indices.at(x))] != expected.pixel(x, y))
                QFAIL(qPrintable(QString("pixel %1, %2 differs").arg(x).arg(y)));
        }
    }
    QVERIFY(!decoder.readRow(width, reinterpret_cast<quint8 *>(indices.data()), width));
}

QTEST_MAIN(tst_Huffman1D)
#include "tst_huffman1d.moc"
