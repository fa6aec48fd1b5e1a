/*
 * Exercises PngExport by writing bitmaps to a temporary folder, exporting them and checking the
 * PNG against a separate decode of the same source through PictureReader. Rows come from an
 * optional corpus folder or from bitmaps built in memory, and each data function feeds the test of
 * the same name. The helpers split a PNG into chunks, bring both decodes to comparable pixels, and
 * work out from a bitmap's raw header what depth, alpha and resolution the PNG should have.
 * Further tests cover peak memory, failures that must leave the folder unchanged, cancelling
 * through the progress callback, and thumbnails.
 */
#include "bitmapformat.h"
#include "bitmaps.h"
#include "picturereader.h"
#include "pngexport.h"
#include "testsupport.h"

#include <QColorSpace>
#include <QDirIterator>
#include <QImageReader>
#include <QtTest>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// The PNG files that PngExport writes, read back by the toolkit's PNG
// reader and by their chunks.
class tst_PngExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Every corpus picture that the view shows, exported whole
    void corpus_data();
    void corpus();
    // Fixtures: alpha, depth and undefined pixels
    void fixtures_data();
    void fixtures();
    void giantInBoundedMemory();

    // What fails leaves nothing behind, and never touches the picture
    void failures_data();
    void failures();
    void failingWrite();
    void cancelled();

    void thumbnails_data();
    void thumbnails();
    void translucentThumbnails_data();
    void translucentThumbnails();

private:
    // Shared by most tests and removed when the test object is destroyed. Rows of one test reuse
    // fixed names such as fixture.bmp, so each row overwrites the files of the one before it.
    QTemporaryDir m_dir;
    // Keeps the default path "." unless initTestCase() finds the corpus, and corpus_data() takes
    // that path to mean there is none.
    QDir m_corpus;
};

namespace {

// One PNG chunk without its length and checksum: the four-letter type and the data.
struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// Splits a PNG into its chunks in file order, without verifying checksums. A file that can't be
// opened or lacks the PNG signature gives an empty list, so the checks on depth and chunks then
// fail instead of crashing.
QVector<Chunk> chunksOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QVector<Chunk> chunks;
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return chunks;
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: a big-endian
    // length, the type and a checksum. A 13-byte IHDR at 8 therefore puts the next chunk at 8 + 12
    // + 13 = 33.
    for (int at = 8; at + 12 <= bytes.size();) {
        const auto length = int(qFromBigEndian<quint32>(bytes.constData() + at));
        chunks << Chunk{bytes.mid(at + 4, 4), bytes.mid(at + 8, length)};
        at += 12 + length;
    }
    return chunks;
}

// Gives the data of the first chunk of the type. A missing chunk and one without data both give an
// empty array, so presence has to be asked of hasChunk().
QByteArray chunk(const QVector<Chunk> &chunks, const char *type)
{
    for (const Chunk &c : chunks) {
        if (c.type == type)
            return c.data;
    }
    return {};
}

bool hasChunk(const QVector<Chunk> &chunks, const char *type)
{
    return std::any_of(chunks.cbegin(), chunks.cend(), [type](const Chunk &c) { return c.type == type; });
}

// Transparent pixels as 0, whatever colour they hold.
void clearTransparent(QImage *image)
{
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            if (qAlpha(image->pixel(x, y)) == 0)
                image->setPixel(x, y, 0);
        }
    }
}

// The most pixels a picture that the tests read whole may have.
const qint64 wholeLimit = qint64(1) << 26;

// The picture as the view shows it: the whole of it, in sRGB.
QImage viewed(const QString &path)
{
    // The same open file serves both the header check and the decode.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Some of the corpus's headers state pictures of trillions of pixels,
    // which no test can hold whole.
    BitmapFormat format;
    // The height is negative in top-down bitmaps, hence qAbs. The limit of 67,108,864 pixels
    // equals 8192 x 8192. A file whose header isn't read as a bitmap's passes on to the reader,
    // which may know it as another format.
    if (BitmapFormat::read(file, &format) == BitmapFormat::Status::Read && format.width * qAbs(format.height) > wholeLimit)
        return {};
    // The header check has read from the file, and the decode has to start at its first byte.
    file.seek(0);
    QImage image = PictureReader(file, QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max())).read();
    clearTransparent(&image);
    return image;
}

// The PNG read back, in sRGB at 8 bits a channel, with the pixels that it
// makes transparent 0, as the view has them.
QImage readBack(const QString &path, QString *error)
{
    QImageReader reader(path, "png");
    QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    // An image without a colour space is taken to be in sRGB already. Only a valid, different one
    // is converted, so that its colours can be compared with the view's.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertTo(QImage::Format_ARGB32);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    image.convertTo(QImage::Format_ARGB32);
    clearTransparent(&image);
    return image;
}

// Where 16-bit channels are not the view's 8-bit ones, to the rounding of
// both: the first such pixel, or empty.
QString wideDifference(const QImage &wide, const QImage &view)
{
    for (int y = 0; y < view.height(); ++y) {
        const auto *got = reinterpret_cast<const QRgba64 *>(wide.constScanLine(y));
        for (int x = 0; x < view.width(); ++x) {
            const QRgb expected = view.pixel(x, y);
            const QRgba64 p = got[x];
            // An 8-bit value v widens to v * 257, as 255 * 257 = 65535. Half a step of 257 is
            // 128.5, hence the tolerance of 129: a view value of 128 widens to 32896 and accepts
            // 32767 to 33025. Colour is ignored where the view is transparent, because
            // clearTransparent() has wiped it there.
            const bool near = qAbs(int(p.alpha()) - qAlpha(expected) * 257) <= 129
                              && (qAlpha(expected) == 0
                                  || (qAbs(int(p.red()) - qRed(expected) * 257) <= 129
                                      && qAbs(int(p.green()) - qGreen(expected) * 257) <= 129
                                      && qAbs(int(p.blue()) - qBlue(expected) * 257) <= 129));
            if (!near)
                return QString("pixel (%1, %2): expected %3, got %4 %5 %6 %7")
                    .arg(x).arg(y).arg(bitmaps::hexColour(expected))
                    .arg(p.red()).arg(p.green()).arg(p.blue()).arg(p.alpha());
        }
    }
    return {};
}

// What a bitmap's own headers say: more than 8 bits a channel, alpha, its
// resolution, its colour space type. Windows headers only; zeros otherwise.
struct Stated
{
    bool wide = false;
    bool sixtyFour = false;
    bool alpha = false;
    quint32 xPerMetre = 0, yPerMetre = 0;
    // The four bytes in file order. The field is a little-endian number, so its letters appear
    // reversed, as in "BGRs" for sRGB.
    QByteArray spaceType;
};

// Reads the raw header independently of the code under test, so that a misreading there can't also
// shift the expectation.
Stated statedBy(const QByteArray &bytes)
{
    Stated s;
    const auto le32 = [&bytes](int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); };
    // The sizes are those of the Windows information headers. A 12-byte OS/2 header lays its
    // fields out differently and gets the zeros.
    if (bytes.size() < 54 || !QVector<quint32>{40, 52, 56, 108, 124}.contains(le32(14)))
        return s;
    const quint32 headerSize = le32(14);
    const int bits = qFromLittleEndian<quint16>(bytes.constData() + 28);
    const quint32 compression = le32(30);
    s.xPerMetre = le32(38);
    s.yPerMetre = le32(42);
    // The colour space type exists only from the 108-byte header on; in shorter ones offset 70
    // already belongs to the palette or the pixels.
    if (headerSize >= 108)
        s.spaceType = bytes.mid(70, 4);
    s.sixtyFour = bits == 64;
    s.wide = s.sixtyFour;
    s.alpha = s.sixtyFour;
    if ((bits == 16 || bits == 32) && (compression == 3 || compression == 6)) {
        // Compression 6 or a header of at least 56 bytes brings a fourth mask, for alpha. The
        // masks start at offset 54 whether they follow a 40-byte header or lie inside a longer
        // one.
        const int maskCount = compression == 6 || headerSize >= 56 ? 4 : 3;
        for (int i = 0; i < maskCount; ++i) {
            quint32 mask = le32(54 + 4 * i);
            // Shifting the mask down to its lowest set bit leaves its width: 0x3FF00000 becomes
            // 0x3FF, over 0xFF and so wide, while 0xF800 becomes 0x1F. Testing for zero first
            // keeps an empty mask from looping forever.
            while (mask && !(mask & 1))
                mask >>= 1;
            s.wide = s.wide || mask > 0xFF;
        }
        // The fourth mask lies at 54 + 12 = 66. One that is present but zero means no alpha.
        s.alpha = maskCount == 4 && le32(66) != 0;
    }
    return s;
}

// Byte 8 of the 13-byte IHDR is the bit depth of a channel. 0 stands for a missing or malformed
// header and matches no expected depth.
int depthOf(const QVector<Chunk> &chunks)
{
    const QByteArray header = chunk(chunks, "IHDR");
    return header.size() == 13 ? header[8] : 0;
}

bool hasAlphaChannel(const QVector<Chunk> &chunks)
{
    const QByteArray header = chunk(chunks, "IHDR");
    // Byte 9 is the colour type, and 6 is truecolour with alpha. Greyscale with alpha, type 4,
    // doesn't count.
    return header.size() == 13 && header[9] == 6;
}

// Doesn't descend into subfolders, and a folder that doesn't exist gives an empty list.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

void tst_PngExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray corpus = qgetenv("TAVREL_BMP_CORPUS");
    if (!corpus.isEmpty())
        m_corpus = QDir(QString::fromLocal8Bit(corpus));
}

void tst_PngExport::corpus_data()
{
    QTest::addColumn<QString>("file");
    if (m_corpus.path() == ".")
        QSKIP("TAVREL_BMP_CORPUS does not name the BMP Suite folder");
    // Each file is decoded here once to see whether the view shows it, and again in corpus(). What
    // viewed() gives up on gets no row.
    for (const char *folder : {"g", "q", "b", "x"}) {
        for (const QString &path : filesIn(m_corpus.filePath(folder))) {
            if (!viewed(path).isNull())
                QTest::newRow(qPrintable(m_corpus.relativeFilePath(path))) << path;
        }
    }
}

void tst_PngExport::corpus()
{
    QFETCH(QString, file);
    const QImage view = viewed(file);
    const QString target = m_dir.filePath(QFileInfo(file).completeBaseName() + ".png");
    PngExport pngExport(file);
    QCOMPARE(int(pngExport.write(target)), int(PngExport::Result::Written));

    QFile source(file);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // Files named as holding PNG or JPEG data are excepted, as the header fields don't describe
    // the pixels of such embedded pictures. For them no undefined pixels are expected and the
    // alpha channel isn't checked.
    const bool isBitmap = bytes.startsWith("BM") && !file.endsWith("png.bmp") && !file.endsWith("jpeg.bmp");
    const Stated stated = statedBy(bytes);
    const QVector<Chunk> chunks = chunksOf(target);
    QString error;
    const QImage back = readBack(target, &error);
    QVERIFY2(!back.isNull(), qPrintable(error));

    // Walking the pixels as one array works because 32-bit rows have no padding between them.
    const bool undefined = std::any_of(reinterpret_cast<const QRgb *>(view.constBits()),
                                       reinterpret_cast<const QRgb *>(view.constBits()) + view.width() * view.height(),
                                       [](QRgb pixel) { return qAlpha(pixel) == 0; });
    // A transparent pixel counts as undefined only if the bitmap has no alpha of its own;
    // otherwise the transparency is part of the picture.
    QCOMPARE(pngExport.hadUndefinedPixels(), isBitmap && undefined && !stated.alpha);
    if (stated.wide) {
        QCOMPARE(depthOf(chunks), 16);
        // Read again, since readBack() has already reduced its image to 8 bits a channel.
        QImage wide = QImageReader(target, "png").read();
        // Checked before the conversion, which would turn even an 8-bit image into a 64-bit one
        // and hide the loss.
        QVERIFY(wide.depth() == 64);
        wide.convertTo(QImage::Format_RGBA64);
        QCOMPARE(wide.size(), view.size());
        const QString difference = wideDifference(wide, view);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    } else {
        QCOMPARE(depthOf(chunks), 8);
        const QString difference = bitmaps::firstDifference(back, view, 0);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    // Without alpha in the bitmap, the channel may be there only to mark undefined pixels, and an
    // unneeded one fails too.
    if (isBitmap)
        QCOMPARE(hasAlphaChannel(chunks), stated.alpha || undefined);

    // The fields are read as unsigned, so a negative resolution becomes a huge number and falls
    // outside the upper bound.
    const bool resolution = stated.xPerMetre > 0 && stated.yPerMetre > 0 && stated.xPerMetre < 3937008
                            && stated.yPerMetre < 3937008;
    if (bytes.startsWith("BM") && resolution) {
        // pHYs holds two big-endian numbers and a unit byte, where 1 means the metre. Bitmaps
        // state pixels per metre as well, so the numbers must come through unchanged.
        const QByteArray physical = chunk(chunks, "pHYs");
        QCOMPARE(physical.size(), 9);
        QCOMPARE(qFromBigEndian<quint32>(physical.constData()), stated.xPerMetre);
        QCOMPARE(qFromBigEndian<quint32>(physical.constData() + 4), stated.yPerMetre);
        QCOMPARE(int(physical[8]), 1);
    }
    if (isBitmap && stated.spaceType == "DEBM") {
        const auto le32 = [&bytes](int offset) { return int(qFromLittleEndian<quint32>(bytes.constData() + offset)); };
        // The profile's offset counts from the information header, which starts at byte 14 of the
        // file. The PNG must carry a profile exactly when QColorSpace can parse it.
        const bool readable = QColorSpace::fromIccProfile(bytes.mid(14 + le32(126), le32(130))).isValid();
        QCOMPARE(hasChunk(chunks, "iCCP"), readable);
    } else if (isBitmap && (stated.spaceType == "BGRs" || stated.spaceType == " niW" || stated.sixtyFour)) {
        QVERIFY(hasChunk(chunks, "sRGB") || hasChunk(chunks, "iCCP"));
    }
    // The PNG standard advises against having both chunks in one file.
    QVERIFY(!(hasChunk(chunks, "sRGB") && hasChunk(chunks, "iCCP")));
}

// A 32-bit bitmap with alpha bit fields (a 56-byte header): red, green,
// blue and alpha masks as given, bottom-up rows of the given values.
static QByteArray masked(int width, int height, const std::array<quint32, 4> &masks,
                         const std::function<quint32(int x, int y)> &value)
{
    const int pixelOffset = 14 + 56;
    QByteArray bytes(pixelOffset, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    bitmaps::putLe32(bytes, 2, quint32(pixelOffset + width * height * 4));
    bitmaps::putLe32(bytes, 10, pixelOffset);
    bitmaps::putLe32(bytes, 14, 56);
    bitmaps::putLe32(bytes, 18, quint32(width));
    bitmaps::putLe32(bytes, 22, quint32(height));
    bitmaps::putLe16(bytes, 26, 1);
    bitmaps::putLe16(bytes, 28, 32);
    bitmaps::putLe32(bytes, 30, 3);
    bitmaps::putLe32(bytes, 38, 3780);
    bitmaps::putLe32(bytes, 42, 1890);
    for (int i = 0; i < 4; ++i)
        bitmaps::putLe32(bytes, 54 + 4 * i, masks[size_t(i)]);
    // Rows are stored from the last to the first, but value() gets y counted from the top, so
    // callers think in picture coordinates. Four bytes a pixel need no row padding.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            QByteArray pixel(4, '\0');
            bitmaps::putLe32(pixel, 0, value(x, y));
            bytes += pixel;
        }
    }
    return bytes;
}

void tst_PngExport::fixtures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("undefined");
    // A pixel of the PNG, 16 bits a channel, and where.
    QTest::addColumn<QPoint>("at");
    // An 8-bit value v is expected as v * 257, so 60 gives 15420. A 2-bit alpha of 2 is expected
    // as 2 x 65535 / 3 = 43690.
    QTest::addColumn<quint64>("pixel");

    // At 40 x 30 the largest values are 39 * 6 = 234 and 29 * 8 = 232, so no channel overflows.
    // Each 24-bit row takes 120 bytes, without padding.
    QImage gradient(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 6, y * 8, 200));
    }
    const QByteArray rgb24 = bitmaps::fromImage(gradient);
    QTest::newRow("24 bits: 8, no alpha") << rgb24 << 8 << false << false << QPoint(10, 5)
        << quint64(qRgba64(60 * 257, 40 * 257, 200 * 257, 65535));
    // Bottom-up rows: the file's first rows are the picture's last.
    QTest::newRow("cut: the top rows transparent") << rgb24.left(54 + 120 * 10 + 50) << 8 << true << true
        << QPoint(0, 0) << quint64(qRgba64(0, 0, 0, 0));
    // The cut keeps ten whole rows, 29 up to 20, and 50 bytes of row 19, which is 16 pixels and a
    // part. Row 29 comes first in the file and so must survive.
    QTest::newRow("cut: the rows it holds") << rgb24.left(54 + 120 * 10 + 50) << 8 << true << true
        << QPoint(3, 29) << quint64(qRgba64(18 * 257, 29 * 8 * 257, 200 * 257, 65535));
    // 2048 pixels wide, bands of 512 rows: the file holds none of the first.
    QTest::newRow("cut: a whole band undefined")
        << bitmaps::filled(2048, 1100, Qt::green).left(54 + 2048 * 3 * 100) << 8 << true << true << QPoint(5, 5)
        << quint64(qRgba64(0, 0, 0, 0));
    // 0x40804020 is alpha 0x40 over red 0x80, green 0x40 and blue 0x20. The colours are expected
    // as stored, not multiplied by the alpha.
    QTest::newRow("8-8-8-8 alpha: straight") << masked(3, 2, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                                       [](int, int) { return 0x40804020u; })
        << 8 << true << false << QPoint(1, 1) << quint64(qRgba64(0x80 * 257, 0x40 * 257, 0x20 * 257, 0x40 * 257));
    // 10-10-10-2: 1023 is 65535, 512 is round(512 x 65535 / 1023) = 32800.
    QTest::newRow("10-10-10-2: 16 bits") << masked(3, 2, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
                                                   [](int, int) { return 0xBFF80000u | 512u; })
        << 16 << true << false << QPoint(2, 0) << quint64(qRgba64(65535, 32800, 32800, 43690));
    // The right column has a red of 1 out of 4095, which is 65535 / 4095 = 16 in 16 bits and would
    // vanish in 8. The zero fourth mask must leave the picture opaque.
    QTest::newRow("12-12-8, no alpha: 16 bits") << masked(2, 2, {0xFFF00000, 0xFFF00, 0xFF, 0},
                                                           [](int x, int) { return x ? 0x00100000u : 0u; })
        << 16 << false << false << QPoint(1, 1) << quint64(qRgba64(16, 0, 0, 65535));
}

void tst_PngExport::fixtures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, depth);
    QFETCH(bool, alpha);
    QFETCH(bool, undefined);
    QFETCH(QPoint, at);
    QFETCH(quint64, pixel);

    const QString source = bitmaps::writeIn(m_dir, "fixture.bmp", bytes);
    const QString target = m_dir.filePath("fixture.png");
    PngExport pngExport(source);
    QCOMPARE(int(pngExport.write(target)), int(PngExport::Result::Written));
    QCOMPARE(pngExport.hadUndefinedPixels(), undefined);
    const QVector<Chunk> chunks = chunksOf(target);
    QCOMPARE(depthOf(chunks), depth);
    QCOMPARE(hasAlphaChannel(chunks), alpha);
    // Read directly, as readBack() would drop the low 8 bits that the wide fixtures depend on.
    QImage back = QImageReader(target, "png").read();
    QVERIFY(!back.isNull());
    QCOMPARE(back.size(), viewed(source).size());
    back.convertTo(QImage::Format_RGBA64);
    const QRgba64 got = reinterpret_cast<const QRgba64 *>(back.constScanLine(at.y()))[at.x()];
    QCOMPARE(quint64(got), pixel);
}

// A bitmap far larger than the bands: 24 bits, 8000 x 8000 (192 MB, sparse),
// whose decode would take 256 MB at 32 bits a pixel.
void tst_PngExport::giantInBoundedMemory()
{
#if !defined(Q_OS_LINUX)
    QSKIP("The peak of the resident memory is read from /proc");
#elif defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer keeps freed bands resident in its quarantine");
#else
    const int side = 8000;
    // 24000 bytes, already a multiple of 4, so rows need no padding. The 64-bit type carries over
    // to the size computations below.
    const qint64 rowSize = side * 3;
    QByteArray header = bitmaps::header(quint32(54 + rowSize * side), side, side);
    const QString source = bitmaps::writeIn(m_dir, "giant.bmp", header);
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Growing the file fills it with zeros, black pixels, without writing them.
        QVERIFY(file.resize(54 + rowSize * side));
        // A row of colour in the middle, amid the zeros.
        QVERIFY(file.seek(54 + rowSize * (side / 2)));
        QVERIFY(file.write(QByteArray(int(rowSize), '\x7f')) == rowSize);
    }
    const QString target = m_dir.filePath("giant.png");
    // Without the reset, an earlier test's higher peak would hide the growth caused by this
    // export.
    resetPeakMemory();
    const qint64 before = statusKiB("VmHWM:");
    PngExport pngExport(source);
    QCOMPARE(int(pngExport.write(target)), int(PngExport::Result::Written));
    const qint64 growth = (statusKiB("VmHWM:") - before) * 1024;
    QVERIFY2(growth < qint64(64) << 20, qPrintable(QString("peak grew by %1 MiB").arg(growth >> 20)));

    QImageReader reader(target, "png");
    QCOMPARE(reader.size(), QSize(side, side));
    // Row 4000 of the file, counted from the bottom, is row 8000 - 1 - 4000 = 3999 of the picture.
    // The clip starts there, so its first row is the grey one and its second is black.
    reader.setClipRect(QRect(0, side / 2 - 1, 2, 3));
    const QImage rows = reader.read();
    QCOMPARE(rows.pixel(1, 0), qRgb(0x7f, 0x7f, 0x7f));
    QCOMPARE(rows.pixel(1, 1), qRgb(0, 0, 0));
    QFile::remove(target);
    QFile::remove(source);
#endif
}

void tst_PngExport::failures_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // Which of the two the failure names.
    QTest::addColumn<bool>("namesTarget");

    const QString picture = bitmaps::writeIn(m_dir, "picture.bmp", bitmaps::filled(5, 3, Qt::red));
    QTest::newRow("missing picture") << m_dir.filePath("missing.bmp") << m_dir.filePath("out.png") << false;
    // Begins with a bitmap's signature, so recognising the first two bytes isn't enough to accept
    // it.
    QTest::newRow("not a picture") << bitmaps::writeIn(m_dir, "text.bmp", "BM not a header")
                                   << m_dir.filePath("out.png") << false;
    QTest::newRow("missing folder") << picture << m_dir.filePath("none/out.png") << true;
    QTest::newRow("a file for a folder") << picture << picture + "/out.png" << true;
    QTest::newRow("the picture itself") << picture << picture << true;
#ifdef Q_OS_UNIX
    // Windows' links are shortcut files of their own.
    const QString alias = m_dir.filePath("alias.bmp");
    // The link has another path but leads to the same file, so comparing the two paths as text
    // wouldn't reveal that writing would destroy the source.
    QVERIFY(QFile::link(picture, alias));
    QTest::newRow("the picture through a link") << picture << alias << true;
#endif
}

void tst_PngExport::failures()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, namesTarget);

    // The folder's listing before the export; after each failure it must be the same, with no
    // partial or temporary file added.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System, QDir::Name);
    QByteArray sourceBytes;
    {
        // For the missing picture nothing is read, and the comparison after the export is skipped
        // likewise.
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            sourceBytes = file.readAll();
    }
    for (bool thumbnail : {false, true}) {
        PngExport pngExport(source);
        const PngExport::Result result = thumbnail ? pngExport.writeThumbnail(target, 128) : pngExport.write(target);
        QCOMPARE(int(result), int(PngExport::Result::Failed));
        // The path must come back as it was passed in, so for the link it is the link's own path
        // and not the picture's.
        QCOMPARE(pngExport.failedFile(), namesTarget ? target : source);
        QVERIFY(!pngExport.errorString().isEmpty());
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System, QDir::Name), before);
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            QCOMPARE(file.readAll(), sourceBytes);
    }
}

// A write that the system refuses past a file size, as on a full disk: the
// target that was there stays as it was, and nothing else is left.
void tst_PngExport::failingWrite()
{
#ifndef Q_OS_UNIX
    QSKIP("The limit of a file's size is a Unix one");
#else
    // Noise hardly compresses: its 300 x 300 x 3 = 270,000 bytes stay far above the 64 KiB limit,
    // so the write is bound to hit it.
    QImage noise(300, 300, QImage::Format_RGB32);
    quint32 state = 1;
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned overflow wraps, so the fixed seed gives the same noise on every run. The
            // low 8 bits, the least random of such a generator, are shifted out.
            state = state * 1664525u + 1013904223u;
            noise.setPixel(x, y, state >> 8);
        }
    }
    QTemporaryDir dir;
    // Both files are written before the limit is set, as the bitmap alone exceeds it.
    const QString source = bitmaps::writeIn(dir, "noise.bmp", bitmaps::fromImage(noise));
    const QString target = bitmaps::writeIn(dir, "noise.png", "what was there");

    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default the signal ends the process. With it ignored, the write past the limit returns an
    // error that the export can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so that the process may raise it again without privileges.
    limited.rlim_cur = 64 * 1024;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    PngExport pngExport(source);
    const PngExport::Result result = pngExport.write(target);
    // Restored before the result is compared, since a failing QCOMPARE returns at once and would
    // leave the limit on the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(int(result), int(PngExport::Result::Failed));
    QCOMPARE(pngExport.failedFile(), target);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"noise.bmp", "noise.png"}));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("what was there"));
#endif
}

void tst_PngExport::cancelled()
{
    QTemporaryDir dir;
    // 2048 pixels wide: a band of 512 rows.
    const QString source = bitmaps::writeIn(dir, "wide.bmp", bitmaps::filled(2048, 1500, Qt::green));
    const QString target = dir.filePath("wide.png");
    // Collects the callback's arguments as a flat list of pairs: rows done, then rows in all.
    QVector<qint64> asked;
    PngExport pngExport(source);
    const PngExport::Result result = pngExport.write(target, [&asked](qint64 done, qint64 total) {
        asked << done << total;
        return false;
    });
    QCOMPARE(int(result), int(PngExport::Result::Cancelled));
    // A single pair shows that the export stopped at the first refusal, after one band.
    QCOMPARE(asked, QVector<qint64>({512, 1500}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList("wide.bmp"));

    asked.clear();
    // The same object is used again, so a cancelled export must not spoil the next one.
    QCOMPARE(int(pngExport.write(target, [&asked](qint64 done, qint64 total) {
                 asked << done << total;
                 return true;
             })),
             int(PngExport::Result::Written));
    // Three bands of 512, 512 and 476 rows. The callback is also asked after the last band, when
    // done equals the total.
    QCOMPARE(asked, QVector<qint64>({512, 1500, 1024, 1500, 1500, 1500}));
}

void tst_PngExport::thumbnails_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("thumbnail");

    // The longer side becomes 128 and the other follows: 100 x 128 / 300 = 42.7, rounded to 43.
    QTest::newRow("wider") << QSize(300, 100) << 128 << QSize(128, 43);
    QTest::newRow("taller") << QSize(100, 300) << 128 << QSize(43, 128);
    QTest::newRow("square") << QSize(1000, 1000) << 256 << QSize(256, 256);
    // A picture that already fits isn't enlarged.
    QTest::newRow("smaller: kept") << QSize(50, 20) << 128 << QSize(50, 20);
    QTest::newRow("its size") << QSize(128, 64) << 128 << QSize(128, 64);
    // 2 x 100 / 1000 = 0.2 would round to no rows at all, so the shorter side is held at 1.
    QTest::newRow("a line") << QSize(1000, 2) << 100 << QSize(100, 1);
}

void tst_PngExport::thumbnails()
{
    QFETCH(QSize, picture);
    QFETCH(int, size);
    QFETCH(QSize, thumbnail);

    // Red on the left half, blue on the right.
    QImage image(picture, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width() / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    }
    const QString source = bitmaps::writeIn(m_dir, "halves.bmp", bitmaps::fromImage(image));
    const QString target = m_dir.filePath("halves.png");
    PngExport pngExport(source);
    QCOMPARE(int(pngExport.writeThumbnail(target, size)), int(PngExport::Result::Written));
    const QImage back = QImageReader(target, "png").read();
    QCOMPARE(back.size(), thumbnail);
    QVERIFY(!back.hasAlphaChannel());
    // Opposite corners show that the picture is neither mirrored nor has red and blue swapped.
    // They lie far from the border between the halves, so scaling leaves their colours exact.
    QCOMPARE(back.pixel(0, back.height() - 1), qRgb(255, 0, 0));
    QCOMPARE(back.pixel(back.width() - 1, 0), qRgb(0, 0, 255));
}

void tst_PngExport::translucentThumbnails_data()
{
    // The picture's row, from the top, that is half transparent, and the
    // thumbnail's row that shows it.
    QTest::addColumn<int>("translucentRow");
    QTest::addColumn<int>("thumbnailRow");

    // Four rows of the picture go into each row of the thumbnail: row 1 falls into row 0, and row
    // 199 into 199 / 4 = 49. Alpha must be kept wherever in the picture it occurs.
    QTest::newRow("in the first rows read") << 1 << 0;
    QTest::newRow("in the last") << 199 << 49;
}

void tst_PngExport::translucentThumbnails()
{
    QFETCH(int, translucentRow);
    QFETCH(int, thumbnailRow);

    // Opaque grey but for one row of red at half alpha.
    const QByteArray bytes = masked(200, 200, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, [=](int, int y) {
        return y == translucentRow ? 0x80FF0000u : 0xFF808080u;
    });
    const QString source = bitmaps::writeIn(m_dir, "translucent.bmp", bytes);
    const QString target = m_dir.filePath("translucent.png");
    QCOMPARE(int(PngExport(source).writeThumbnail(target, 50)), int(PngExport::Result::Written));
    const QImage back = QImageReader(target, "png").read().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(back.size(), QSize(50, 50));
    const QRgb shown = back.pixel(25, thumbnailRow);
    // The translucent row is mixed with opaque neighbours, so its alpha lies somewhere in between.
    // The exact value depends on the scaling filter and isn't fixed here.
    QVERIFY2(qAlpha(shown) > 0 && qAlpha(shown) < 255, qPrintable(QString::number(shown, 16)));
    // Grey has equal red and green, so more red shows that the row's colour came through with its
    // alpha.
    QVERIFY(qRed(shown) > qGreen(shown));
    // Far from the translucent row the grey 0x80 must stay exact and fully opaque.
    QCOMPARE(back.pixel(25, 25), qRgb(128, 128, 128));
}

QTEST_MAIN(tst_PngExport)
#include "tst_pngexport.moc"
