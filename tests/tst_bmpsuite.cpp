#include "mainwindow.h"
#include "testsupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QMessageBox>
#include <QtTest>

// Opens every bitmap of BMP Suite, good, questionable and bad, the folder
// of which TAVREL_BMP_CORPUS names.
class tst_BmpSuite : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openEveryFile_data();
    void openEveryFile();

private:
    struct Header
    {
        QString width, height, size;
    };

    QDir m_corpus;
    // What file(1) reads from the headers of the files in g/ and q/.
    QHash<QString, Header> m_expected;
};

// Files of which the toolkit leaves some pixels undefined, so that no two
// decodes of them agree: not compared. Run-length data that skips pixels or
// stops early, rows missing from a cut file, indices past a short palette.
static const QStringList undefinedPixels{
    "b/badrle.bmp", "b/badrle4.bmp", "b/badrle4bis.bmp", "b/badrle4ter.bmp", "b/badrlebis.bmp",
    "b/badrleter.bmp", "q/pal4rlecut.bmp", "q/pal4rletrns.bmp", "q/pal8rlecut.bmp",
    "q/pal8rletrns.bmp", "b/shortfile.bmp", "b/pal8badindex.bmp", "q/pal8os2sp.bmp",
};

void tst_BmpSuite::initTestCase()
{
    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    if (corpus.isEmpty())
        QSKIP("TAVREL_BMP_CORPUS is not set; point it at the BMP Suite folder to run these tests");
    m_corpus.setPath(corpus);
    QVERIFY2(m_corpus.exists("g"), qPrintable(corpus + " holds no g/ folder"));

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

    QStringList files;
    QDirIterator it(m_corpus.path(), {"*.bmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << m_corpus.relativeFilePath(it.next());
    files.sort();
    for (const QString &file : qAsConst(files))
        QTest::newRow(qPrintable(file)) << file;
}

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
    const QPixmap shown = shownPixmap(window.findChild<QLabel *>("imageBMP"));
    if (file.startsWith("g/"))
        QVERIFY(!shown.isNull());

    // What the window shows is the top-left part of the toolkit's own decode.
    const QImage full = QImageReader(m_corpus.filePath(file)).read();
    if (full.isNull() || undefinedPixels.contains(file))
        return;
    const QRect visible = full.rect().intersected(QRect(0, 0, 401, 241));
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QPixmap::fromImage(full.copy(visible)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

QTEST_MAIN(tst_BmpSuite)
#include "tst_bmpsuite.moc"
