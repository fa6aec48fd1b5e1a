#include "bitmaps.h"
#include "mainwindow.h"
#include "picturereader.h"
#include "regularfile.h"
#include "windowsupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMessageBox>
#include <QtTest>

#include <utility>

// Opens every bitmap of BMP Suite, good, questionable and bad, the folder
// of which TAVREL_BMP_CORPUS names, and compares what it shows with how the
// suite means each file to look.
class tst_BmpSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openEveryFile_data();
    void openEveryFile();
    void looksAsMeant_data();
    void looksAsMeant();
    void sameOnEveryOpen_data();
    void sameOnEveryOpen();

private:
    struct Header
    {
        QString width, height, size;
    };

    QImage rendering(const QString &file) const;

    QDir m_corpus;
    QStringList m_files;
    // What file(1) reads from the headers of the files in g/ and q/.
    QHash<QString, Header> m_expected;
};

static const QSize area(401, 241);

// Files whose expected rendering the test decodes from their stored values
// by the format's colour rules, where the toolkit's decode is no reference:
// masks of other than 8 bits, palettes of 2 bits or of one colour. The
// toolkit's decode is the reference for the other good files, whose
// channels are 8 bits and whose pixels it all defines.
static const QStringList decodedHere{
    "g/rgb16.bmp", "g/rgb16-565.bmp", "g/rgb16-565pal.bmp", "g/rgb16bfdef.bmp",
    "q/pal1p1.bmp", "q/pal2.bmp", "q/pal2color.bmp", "q/rgb16-231.bmp", "q/rgb16-3103.bmp",
    "q/rgb32-7187.bmp", "q/rgba16-1924.bmp", "q/rgba16-4444.bmp", "q/rgba16-5551.bmp",
    "q/rgba32-1.bmp", "q/rgba32-1010102.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp",
};

static QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The picture of an uncompressed bitmap, decoded from its stored values.
static QImage fromStoredValues(const QByteArray &bytes)
{
    const auto le32 = [&bytes](int offset) { return qFromLittleEndian<qint32>(bytes.constData() + offset); };
    const int width = le32(18);
    const int height = le32(22);
    const int bits = qFromLittleEndian<quint16>(bytes.constData() + 28);
    const int stride = (width * bits + 31) / 32 * 4;
    const auto colour = bitmaps::colourRule(bytes);
    const uchar *pixels = reinterpret_cast<const uchar *>(bytes.constData()) + le32(10);

    QImage image(width, qAbs(height), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = pixels + qint64(height < 0 ? y : image.height() - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            quint64 value = 0;
            if (bits < 8) {
                const int bit = x * bits;
                value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
            } else {
                for (int i = bits / 8 - 1; i >= 0; --i)
                    value = value << 8 | row[x * bits / 8 + i];
            }
            image.setPixel(x, y, colour(value));
        }
    }
    return image;
}

// How the file is meant to look, in the image area.
QImage tst_BmpSuite::rendering(const QString &file) const
{
    const QString path = m_corpus.filePath(file);
    const QImage whole = decodedHere.contains(file) ? fromStoredValues(contents(path))
                                                    : QImageReader(path).read();
    return whole.convertToFormat(QImage::Format_ARGB32).copy(whole.rect().intersected(QRect(QPoint(0, 0), area)));
}

struct Reading
{
    QImage image;
    QString error;
};

static Reading readPicture(const QString &path)
{
    QFile file;
    QString error;
    if (!RegularFile::open(file, path, &error))
        qFatal("%s: %s", qPrintable(path), qPrintable(error));
    PictureReader reader(file, area);
    Reading reading;
    reading.image = reader.read().convertToFormat(QImage::Format_ARGB32);
    reading.error = reader.errorString();
    return reading;
}

void tst_BmpSuite::initTestCase()
{
    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    if (corpus.isEmpty())
        QSKIP("TAVREL_BMP_CORPUS is not set; point it at the BMP Suite folder to run these tests");
    m_corpus.setPath(corpus);
    QVERIFY2(m_corpus.exists("g"), qPrintable(corpus + " holds no g/ folder"));

    QDirIterator it(m_corpus.path(), {"*.bmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        m_files << m_corpus.relativeFilePath(it.next());
    m_files.sort();

    QFile expected(QFINDTESTDATA("bmpsuite-expected.tsv"));
    QVERIFY(expected.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!expected.atEnd()) {
        const QString line = QString::fromUtf8(expected.readLine()).trimmed();
        if (line.startsWith('#'))
            continue;
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 4);
        m_expected.insert(fields[0], {fields[1], fields[2], fields[3]});
    }
    QCOMPARE(m_expected.size(), 70);
}

void tst_BmpSuite::openEveryFile_data()
{
    QTest::addColumn<QString>("file");

    for (const QString &file : std::as_const(m_files))
        QTest::newRow(qPrintable(file)) << file;
}

// The window opens every file quickly, with its header's values; it shows
// the picture of every good and questionable file, and a picture or a
// reason for the others.
void tst_BmpSuite::openEveryFile()
{
    QFETCH(QString, file);

    MainWindow window;
    ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->reject(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(window.loadFile(m_corpus.filePath(file)));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
    QVERIFY(!warning.answered());

    if (m_expected.contains(file)) {
        const Header header = m_expected.value(file);
        QCOMPARE(statusTexts(window), (QStringList{"Largeur=" + header.width + " pixels",
                                                   "Hauteur=" + header.height + " pixels",
                                                   "Taille=" + header.size + " octets"}));
    }
    const QLabel *image = window.findChild<QLabel *>("imageBMP");
    const QPixmap shown = shownPixmap(image);
    if (file.startsWith("g/") || file.startsWith("q/"))
        QVERIFY2(!shown.isNull(), qPrintable(image->text()));
    else
        QVERIFY(shown.isNull() != image->text().isEmpty());
    QVERIFY(shown.width() <= area.width() && shown.height() <= area.height());
}

void tst_BmpSuite::looksAsMeant_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reference");
    // The largest difference allowed in a channel, and in the mean over the
    // pixels of each one's largest difference (-1: none).
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<double>("meanTolerance");
    // Pixels that the file does not define: transparent, the others as in
    // the reference (-1: the file defines every pixel).
    QTest::addColumn<int>("undefinedPixels");
    // The reference, or the reference with its two colours swapped.
    QTest::addColumn<bool>("eitherWayRound");

    auto add = [](const QString &file, const QString &reference, int tolerance = 0,
                  double meanTolerance = -1, int undefinedPixels = -1, bool eitherWayRound = false) {
        QTest::newRow(qPrintable(file)) << file << reference << tolerance << meanTolerance << undefinedPixels
                                        << eitherWayRound;
    };

    for (const QString &file : std::as_const(m_files)) {
        if (file.startsWith("g/") || decodedHere.contains(file))
            add(file, file);
    }
    for (const char *file : {"q/pal8offs.bmp", "q/pal8oversizepal.bmp", "q/pal8os2-hs.bmp",
                             "q/pal8os2-sz.bmp", "q/pal8os2sp.bmp", "q/pal8os2v2.bmp",
                             "q/pal8os2v2-16.bmp", "q/pal8os2v2-40sz.bmp", "q/pal8os2v2-sz.bmp",
                             "q/rgb24rle24.bmp"})
        add(file, "g/pal8.bmp");
    for (const char *file : {"q/rgb24largepal.bmp", "q/rgb24lprof.bmp", "q/rgb24png.bmp",
                             "q/rgb32h52.bmp", "q/rgb32-xbgr.bmp", "q/rgb32fakealpha.bmp"})
        add(file, "g/rgb24.bmp");
    // Channels of 11, 11 and 10 bits hold the 8-bit values rounded.
    add("q/rgb32-111110.bmp", "g/rgb24.bmp", 1);
    // Colours through an ICC profile, rounded on the way.
    add("q/rgb24prof.bmp", "g/rgb24.bmp", 1);
    // Red and green stored swapped; the profile that swaps them back has a
    // gamma of 2.2 where sRGB's curve differs from it, in dark colours, by
    // up to 9 (stored as they are, the two differ by up to 255).
    add("q/rgb24prof2.bmp", "g/rgb24.bmp", 9);
    // JPEG's losses: the toolkit's decode of the stream is off by 6.3 on
    // average, more along sharp edges.
    add("q/rgb24jpeg.bmp", "g/rgb24.bmp", 255, 8);
    add("q/rgb16faketrns.bmp", "g/rgb16.bmp");
    for (const char *file : {"q/rgba32abf.bmp", "q/rgba32h56.bmp", "q/rgba32-2.bmp"})
        add(file, "q/rgba32-1.bmp");
    // 2.13 fixed point in linear light rounds a dark sRGB value by 1.
    add("q/rgba64.bmp", "q/rgba32-1.bmp", 1);
    // The suite does not say which of Huffman's colours is white.
    add("q/pal1huffmsb.bmp", "g/pal1.bmp", 0, -1, -1, true);
    // Counted by a walk of the streams' codes written for the purpose.
    add("q/pal4rletrns.bmp", "g/pal4.bmp", 0, -1, 416);
    add("q/pal4rlecut.bmp", "g/pal4.bmp", 0, -1, 1946);
    add("q/pal8rletrns.bmp", "g/pal8.bmp", 0, -1, 416);
    add("q/pal8rlecut.bmp", "g/pal8.bmp", 0, -1, 1745);
}

void tst_BmpSuite::looksAsMeant()
{
    QFETCH(QString, file);
    QFETCH(QString, reference);
    QFETCH(int, tolerance);
    QFETCH(double, meanTolerance);
    QFETCH(int, undefinedPixels);
    QFETCH(bool, eitherWayRound);

    const Reading shown = readPicture(m_corpus.filePath(file));
    QVERIFY2(!shown.image.isNull(), qPrintable(shown.error));
    QImage expected = rendering(reference);
    QCOMPARE(shown.image.size(), expected.size());

    if (undefinedPixels >= 0) {
        int transparent = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                if (shown.image.pixel(x, y) == 0) {
                    ++transparent;
                    expected.setPixel(x, y, 0);
                }
            }
        }
        QCOMPARE(transparent, undefinedPixels);
    }
    if (eitherWayRound && !bitmaps::firstDifference(shown.image, expected, tolerance).isEmpty()) {
        const QRgb first = expected.pixel(0, 0);
        QRgb second = first;
        for (int y = 0; y < expected.height() && second == first; ++y)
            for (int x = 0; x < expected.width() && second == first; ++x)
                second = expected.pixel(x, y);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                expected.setPixel(x, y, expected.pixel(x, y) == first ? second : first);
    }
    const QString difference = bitmaps::firstDifference(shown.image, expected, tolerance);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    if (meanTolerance >= 0) {
        double total = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb p = shown.image.pixel(x, y);
                const QRgb q = expected.pixel(x, y);
                total += std::max({qAbs(qAlpha(p) - qAlpha(q)), qAbs(qRed(p) - qRed(q)),
                                   qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
            }
        }
        const double mean = total / (expected.width() * expected.height());
        QVERIFY2(mean <= meanTolerance, qPrintable(QString("mean difference %1").arg(mean)));
    }
}

void tst_BmpSuite::sameOnEveryOpen_data()
{
    openEveryFile_data();
}

// Pixels that a file does not define, as any other, are the same on every
// open, whatever the freed memory held before.
void tst_BmpSuite::sameOnEveryOpen()
{
    QFETCH(QString, file);

    const QString path = m_corpus.filePath(file);
    const Reading first = readPicture(path);
    fillFreedMemory();
    const Reading second = readPicture(path);
    QCOMPARE(second.error, first.error);
    const QString difference = bitmaps::firstDifference(second.image, first.image, 0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(tst_BmpSuite)
#include "tst_bmpsuite.moc"
