/*
 * Tests PictureReader on bitmaps written into a temporary folder: its pixels against the toolkit's
 * full decode, and its time, memory and bytes read against fixed limits. Each test takes its rows
 * from the matching _data function, writes a file and hands its path to readVisible(), which opens
 * it, runs the reader and returns picture, error and costs in one Reading. visibleBytes() works
 * out from a file's own headers how much of it may be read. Broken headers and unreadable files
 * are checked for a bounded answer or a French message.
 */
#include "bitmaps.h"
#include "picturereader.h"
#include "regularfile.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

// Lets a Form travel in a test table: addColumn() and QFETCH need the type known to the meta-type
// system.
Q_DECLARE_METATYPE(bitmaps::Form)

// The part of a picture that the image area shows: read in part from
// uncompressed bitmaps, whole from anything else, and bounded either way.
class tst_PictureReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sameAsFullDecode_data();
    void sameAsFullDecode();
    void bigSparseBitmaps_data();
    void bigSparseBitmaps();
    void hostileHeaders_data();
    void hostileHeaders();
    void reasons_data();
    void reasons();

private:
    QTemporaryDir m_dir;
};

static const QSize area(401, 241);

// Bytes that the reader may read from an uncompressed bitmap: its headers,
// masks and palette, and the visible part of the visible rows.
static qint64 visibleBytes(const QByteArray &bytes)
{
    // Offset 10 of the file holds where the pixels start; offset 14 holds the info header's size,
    // where 12 means the OS/2 header with unsigned 16-bit width and height.
    const qint64 pixelOffset = qFromLittleEndian<quint32>(bytes.constData() + 10);
    const bool os2 = qFromLittleEndian<quint32>(bytes.constData() + 14) == 12;
    const qint64 width = os2 ? qFromLittleEndian<quint16>(bytes.constData() + 18)
                             : qFromLittleEndian<qint32>(bytes.constData() + 18);
    const qint64 height = os2 ? qFromLittleEndian<quint16>(bytes.constData() + 20)
                              : qAbs(qFromLittleEndian<qint32>(bytes.constData() + 22));
    const int bits = qFromLittleEndian<quint16>(bytes.constData() + (os2 ? 24 : 28));
    // Row padding is left out. At 403 x 250 and 1 bit, a row counts (401 + 7) / 8 = 51 bytes and
    // 241 rows count 12,291, on top of the pixel offset.
    return pixelOffset
           + qMin<qint64>(height, area.height()) * ((qMin<qint64>(width, area.width()) * bits + 7) / 8);
}

struct Reading
{
    QImage image;
    QString error;
    qint64 bytesRead = 0;
    qint64 milliseconds = 0;
    qint64 peakGrowthKiB = 0;
};

static Reading readVisible(const QString &path)
{
    QFile file;
    QString error;
    if (!RegularFile::open(file, path, &error))
        qFatal("%s: %s", qPrintable(path), qPrintable(error));
    Reading reading;
    // The peak has to be reset before the baseline is taken, or the high-water mark of an earlier,
    // larger test would count as growth of this one.
    resetPeakMemory();
    const qint64 residentKiB = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    PictureReader reader(file, area);
    // Only read() is counted here; opening the file and building the reader come before it.
    reading.bytesRead = bytesReadBy([&] { reading.image = reader.read(); });
    reading.milliseconds = clock.elapsed();
    reading.error = reader.errorString();
    reading.peakGrowthKiB = statusKiB("VmHWM:") - residentKiB;
    return reading;
}

void tst_PictureReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The toolkit reads its image plugins' files once, at the first use of
    // a reader; not a read of the bitmaps.
    QImageReader::supportedImageFormats();
}

void tst_PictureReader::sameAsFullDecode_data()
{
    QTest::addColumn<bitmaps::Form>("form");
    QTest::addColumn<bool>("readInPart");

    auto add = [](const char *name, int width, int height, int bits, quint32 compression = 0,
                  int infoHeaderSize = 40) {
        // Compression 0 (none) and 3 (bit fields) store rows at computable places, so the byte
        // limit applies to them. Run lengths, 1 and 2, get false.
        QTest::newRow(name) << bitmaps::Form{width, height, bits, compression, infoHeaderSize}
                            << (compression == 0 || compression == 3);
    };
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        const QByteArray depth = QByteArray::number(bits) + " bits, ";
        add(depth + "403 x 250", 403, 250, bits);
        add(depth + "top-down 403 x 250", 403, -250, bits);
        add(depth + "17 x 9", 17, 9, bits);
    }
    // One less than the area, equal to it and one more, in both directions: the sizes at which
    // cropping starts.
    for (int width : {400, 401, 402})
        for (int height : {240, 241, 242})
            add(QByteArray::number(width) + " x " + QByteArray::number(height), width, height, 24);
    add("1 bit, width 1", 1, 300, 1);
    // Nine pixels at 1 bit need two bytes of a row that is padded to four.
    add("1 bit, width 9", 9, 300, 1);
    add("4 bits, width 401", 401, 3, 4);
    add("4 bits, width 3", 3, 300, 4);
    add("8 bits, width 2, rows padded", 2, 300, 8);
    add("24 bits, width 1, rows padded", 1, 300, 24);
    add("16 bits, bit fields", 450, 260, 16, 3);
    // Added without the lambda, which has no parameter for the sixth field. The table's 1,200
    // bytes lie before the pixels, so visibleBytes() includes them through the pixel offset.
    QTest::newRow("24 bits, 300-colour table") << bitmaps::Form{450, 260, 24, 0, 40, 300} << true;
    add("32 bits, bit fields", 450, -260, 32, 3);
    add("RLE8", 450, 260, 8, 1);
    add("RLE8 top-down", 450, 30, 8, 1);
    add("RLE4", 451, 260, 4, 2);
    for (int bits : {1, 4, 8, 24})
        add(QByteArray::number(bits) + " bits, OS/2 1.x header", 500, 300, bits, 0, 12);
    for (int size : {108, 124}) {
        add(QByteArray::number(size) + "-byte header, 8 bits", 500, 300, 8, 0, size);
        add(QByteArray::number(size) + "-byte header, 32 bits, bit fields", 500, -300, 32, 3, size);
    }
}

// For every bitmap that the toolkit decodes, the reader's picture is the
// top-left part of the toolkit's, pixel for pixel.
void tst_PictureReader::sameAsFullDecode()
{
    QFETCH(bitmaps::Form, form);
    QFETCH(bool, readInPart);

    const QByteArray bytes = bitmaps::crafted(form);
    const QString path = bitmaps::writeIn(m_dir, "crafted.bmp", bytes);
    const QImage full = QImageReader(path).read();
    QVERIFY(!full.isNull());

    const Reading reading = readVisible(path);
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    // A picture smaller than the area is expected whole: 17 x 9 stays 17 x 9, while 403 x 250
    // becomes 401 x 241.
    const QRect visible = full.rect().intersected(QRect(QPoint(0, 0), area));
    QCOMPARE(reading.image.size(), visible.size());
    // Both sides are brought to one format, since the two decoders may choose different ones for
    // the same pixels.
    QCOMPARE(reading.image.convertToFormat(QImage::Format_ARGB32),
             full.copy(visible).convertToFormat(QImage::Format_ARGB32));
    // A negative bytesRead() means that the system keeps no such count; the limit is then not
    // checked.
    if (readInPart && bytesRead() >= 0)
        QVERIFY2(reading.bytesRead <= visibleBytes(bytes),
                 qPrintable(QString("%1 > %2 bytes").arg(reading.bytesRead).arg(visibleBytes(bytes))));
}

void tst_PictureReader::bigSparseBitmaps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colours");

    QTest::newRow("20000 x 20000") << 20000 << 20000 << 0;
    QTest::newRow("20000 x 20000, 300-colour table") << 20000 << 20000 << 300;
    QTest::newRow("60000 x 60000") << 60000 << 60000 << 0;
    QTest::newRow("top-down 60000 x 60000") << 60000 << -60000 << 0;
    QTest::newRow("100000 x 3") << 100000 << 3 << 0;
    QTest::newRow("3 x 100000") << 3 << 100000 << 0;
}

// Bitmaps far too large to decode whole, of which only the visible rows are
// written: the rest of each is a hole in the file.
void tst_PictureReader::bigSparseBitmaps()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colours);

    QImage reference(qMin(width, area.width()), qMin(qAbs(height), area.height()),
                     QImage::Format_RGB888);
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            reference.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256));

    // Rows are padded to four bytes: a width of 3 gives 9, then 12. The 64-bit type matters, as
    // 60000 x 60000 takes 180,000 x 60,000 = 10.8 billion bytes.
    const qint64 rowSize = (qint64(width) * 3 + 3) / 4 * 4;
    // A colour table, which the pixels at 24 bits do not use.
    QByteArray header = bitmaps::header(0, width, height) + QByteArray(colours * 4, '\x33');
    const qint64 pixelOffset = header.size();
    // The pixel offset and the number of colours are patched in once the table is appended,
    // because its length moves the pixels.
    bitmaps::putLe32(header, 10, quint32(pixelOffset));
    bitmaps::putLe32(header, 46, quint32(colours));
    const QString path = m_dir.filePath("sparse.bmp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(header) == header.size());
    // Gives the file its full length without writing the pixels; the seeks below then land inside
    // it.
    QVERIFY(file.resize(pixelOffset + rowSize * qAbs(height)));
    // Bitmaps store blue first and RGB888 red first, so swapped scan lines can be written as they
    // are.
    const QImage bgr = reference.rgbSwapped();
    for (int y = 0; y < reference.height(); ++y) {
        // A positive height means bottom-up rows: with 20000 rows, the picture's row 0 is stored
        // as row 19999.
        const qint64 row = height < 0 ? y : qAbs(height) - 1 - y;
        QVERIFY(file.seek(pixelOffset + row * rowSize));
        file.write(reinterpret_cast<const char *>(bgr.constScanLine(y)), reference.width() * 3);
    }
    file.close();

    const Reading reading = readVisible(path);
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    QCOMPARE(reading.image.convertToFormat(QImage::Format_RGB888), reference);
    QVERIFY2(reading.milliseconds < 1000, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // The visible part at four bytes a pixel takes about 378 KiB; a full decode of 20000 x 20000
    // would take over 1 GB.
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    if (bytesRead() >= 0)
        QVERIFY2(reading.bytesRead <= pixelOffset + reference.height() * reference.width() * 3,
                 qPrintable(QString("%1 bytes").arg(reading.bytesRead)));
}

void tst_PictureReader::hostileHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Takes the bytes by value, so the base bitmap stays intact for the next row, and calls can be
    // nested to patch two fields. Offsets 18 and 22 are width and height, 28 the bits per pixel,
    // 46 the colour count.
    auto with = [](QByteArray bytes, int offset, quint32 value) {
        bitmaps::putLe32(bytes, offset, value);
        return bytes;
    };
    const QByteArray rgb = bitmaps::crafted({500, 300, 24, 0, 40});
    const QByteArray pal8 = bitmaps::crafted({500, 300, 8, 0, 40});
    // 1,080 bytes of RLE8 that claim 16000 x 16000 pixels.
    QByteArray rle = with(with(bitmaps::crafted({16, 16, 8, 1, 40}), 18, 16000), 22, 16000);
    rle.resize(1080);

    QTest::newRow("small RLE8 file, 16000 x 16000") << rle;
    QTest::newRow("pixel data past the end") << with(rgb, 10, 0x7FFFFFF0);
    QTest::newRow("pixel data inside the header") << with(rgb, 10, 20);
    QTest::newRow("palette of 2^32 - 1 colours") << with(pal8, 46, 0xFFFFFFFF);
    QTest::newRow("width x bits past 32 bits") << with(rgb, 18, 0x7FFFFFFF);
    // The one 32-bit height whose absolute value does not fit in 32 signed bits.
    QTest::newRow("height -2^31") << with(rgb, 22, 0x80000000);
    QTest::newRow("height 2^31 - 1") << with(rgb, 22, 0x7FFFFFFF);
    QTest::newRow("2^31 - 1 x 2^31 - 1") << with(with(rgb, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF);
    QTest::newRow("width 0") << with(rgb, 18, 0);
    QTest::newRow("height 0") << with(rgb, 22, 0);
    QTest::newRow("negative width") << with(rgb, 18, quint32(-500));
    QTest::newRow("0 bits per pixel") << with(rgb, 28, 0);
    QTest::newRow("header size 2^32 - 1") << with(rgb, 14, 0xFFFFFFFF);
    // A row takes 500 x 3 = 1,500 bytes. Rows are stored bottom-up, so the three cut from the end
    // are the top ones, which the area would show.
    QTest::newRow("visible rows cut off") << rgb.left(rgb.size() - 3 * 1500);
    QTest::newRow("only the headers") << rgb.left(54);
}

// Whatever a header claims, the reader answers quickly, with a message or
// with no more than the visible part.
void tst_PictureReader::hostileHeaders()
{
    QFETCH(QByteArray, bytes);

    const QString path = bitmaps::writeIn(m_dir, "hostile.bmp", bytes);
    const Reading reading = readVisible(path);
    QVERIFY2(reading.milliseconds < 1000, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // Exactly one of the two must come back: a picture without a message, or a message without a
    // picture.
    QCOMPARE(reading.image.isNull(), !reading.error.isEmpty());
    QVERIFY2(reading.peakGrowthKiB < 32 * 1024, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    // No pixels to compare with the toolkit's: where rows are missing, its
    // decode leaves them undefined, and no two decodes agree.
    QVERIFY(reading.image.width() <= area.width() && reading.image.height() <= area.height());
}

void tst_PictureReader::reasons_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    QByteArray jpeg = bitmaps::crafted({30, 20, 24, 0, 40});
    bitmaps::putLe32(jpeg, 30, 4);
    QByteArray twoBits = bitmaps::crafted({30, 20, 8, 0, 40});
    bitmaps::putLe16(twoBits, 28, 2);
    QByteArray huge = bitmaps::crafted({16, 16, 8, 1, 40});
    bitmaps::putLe32(huge, 18, 16000);
    bitmaps::putLe32(huge, 22, 16000);
    // At four bytes a pixel, 8193 x 8192 takes 268,468,224 bytes, 32,768 more than 256 MiB.
    QByteArray barelyTooLarge = bitmaps::crafted({16, 16, 24, 0, 40});
    bitmaps::putLe32(barelyTooLarge, 18, 8193);
    bitmaps::putLe32(barelyTooLarge, 22, 8192);

    QByteArray odd = bitmaps::crafted({30, 20, 24, 0, 40});
    bitmaps::putLe32(odd, 14, 66);

    QTest::newRow("text") << QByteArray(100, 'x') << "son format n'est pas reconnu";
    QTest::newRow("text that starts with BM") << QByteArray("BMW est une marque allemande de voitures.")
                                              << "son format n'est pas reconnu";
    QTest::newRow("header of no known size") << odd << "ses données sont abîmées ou incomplètes";
    QTest::newRow("embedded JPEG") << jpeg << "cette variante du format BMP n'est pas prise en charge";
    QTest::newRow("2 bits per pixel") << twoBits << "cette variante du format BMP";
    // Seventy bytes end 16 bytes after the two headers of 14 and 40 bytes.
    QTest::newRow("RLE8 cut short") << bitmaps::crafted({30, 20, 8, 1, 40}).left(70)
                                    << "ses données sont abîmées ou incomplètes";
    QTest::newRow("16000 x 16000") << huge << "Image trop grande pour être affichée : 16000 × 16000 pixels.";
    QTest::newRow("just over 256 MiB") << barelyTooLarge << "8193 × 8192 pixels";
}

// When nothing can be shown, the reader says why, in French.
void tst_PictureReader::reasons()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const Reading reading = readVisible(bitmaps::writeIn(m_dir, "unreadable.bmp", bytes));
    QVERIFY(reading.image.isNull());
    // The reason may be only part of the message, so a row can give just its telling words.
    QVERIFY2(reading.error.contains(reason), qPrintable(reading.error));
}

QTEST_MAIN(tst_PictureReader)
#include "tst_picturereader.moc"
