/*
 * Drives a whole main window through a comparison and checks what it displays against pictures
 * computed here. initTestCase writes picture A and a B that differs from it in three known blocks,
 * and works out the difference picture to expect. A test then builds a ComparingWindow, opens a
 * file, starts a comparison and triggers actions, keys or file rewrites. Counts and searches
 * finish from the event loop, so the helpers wait for the counted and searched signals and let the
 * view settle before pixels or status text are read.
 */
#include "bitmaps.h"
#include "channelmenu.h"
#include "comparison.h"
#include "viewedwindow.h"

#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

// "Fichier > Comparer avec…": the window's picture A beside a picture B, as
// A, B or their difference, what differs in the status bar, the search for
// differences, the readout of both pixels, and B followed as it is rewritten.
class tst_Comparison : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownPixels_data();
    void shownPixels();
    void keysFlipWithoutMoving();
    void differentSizes();
    void nextAndPreviousDifference();
    void readoutOfBothPixels_data();
    void readoutOfBothPixels();
    void followsRewritesOfB();
    void followsReloadsOfA();
    void newerComparisonDropsTheCount();
    void anotherFileEndsIt();
    void fileThatCannotBeRead_data();
    void fileThatCannotBeRead();

private:
    QTemporaryDir m_dir;
    // The pictures and the two files behind them are set once in initTestCase and only read
    // afterwards. A test that needs other contents copies a picture and writes a file under its
    // own name, so the tests do not depend on their order.
    QImage m_a;
    QImage m_b;
    QImage m_difference;
    QString m_pathA;
    QString m_pathB;
};

namespace {

// The base class is built before the constructor body runs, so window and view already exist when
// they are handed to install.
struct ComparingWindow : ViewedWindow
{
    ComparingWindow()
    {
        ChannelMenu::install(window, *view);
        comparison = Comparison::install(window, *view);
        // Short intervals let a rewritten file be noticed well within the 20 seconds that the
        // tests wait for a new count.
        comparison->setPollIntervals(20, 20);
    }

    // Compares with `path` and waits until the whole pictures are counted
    // and the view is read.
    bool compare(const QString &path)
    {
        // The spy must exist before compareWith, or a count that ended inside that call would be
        // missed. wait() succeeds only on a signal that arrives while it runs, hence the look at
        // what the spy already holds. A refused file ends the chain at once, without any wait.
        QSignalSpy counted(comparison, &Comparison::counted);
        return comparison->compareWith(path) && (!counted.isEmpty() || counted.wait(20000)) && settle();
    }
    bool searchWith(const char *action)
    {
        // Unlike compare, this does not look at what the spy already holds: it relies on searched
        // being emitted after trigger() has returned, from the event loop that wait() runs.
        QSignalSpy searched(comparison, &Comparison::searched);
        this->action(action)->trigger();
        return searched.wait(20000) && settle();
    }
    // A hidden label gives an empty string whatever text it still holds, so comparing with
    // QString() checks that no status is shown.
    QString status() const { return labelNamed("comparaisonLbl")->isVisible() ? label("comparaisonLbl") : QString(); }

    Comparison *comparison;
};

// A block of 6 x 6 pixels changed by `change`, large enough that a fitted
// view shows some of it.
void changeBlock(QImage *picture, int left, int top, const std::function<QRgb(QRgb)> &change)
{
    // The block covers left to left + 5 and top to top + 5, which must lie inside the picture.
    // Each new colour is derived from the pixel's own old one.
    for (int y = top; y < top + 6; ++y) {
        for (int x = left; x < left + 6; ++x)
            picture->setPixel(x, y, change(picture->pixel(x, y)));
    }
}

void fillBlock(QImage *picture, int left, int top, QRgb colour)
{
    changeBlock(picture, left, top, [colour](QRgb) { return colour; });
}

} // namespace

void tst_Comparison::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Done before any window is built, as is the font change below, so that each test's window
    // starts from the same state.
    useThrowawaySettings(m_dir);
    QFont font = QApplication::font();
    font.setPixelSize(9);
    QApplication::setFont(font);

    // B differs from A by one level of red, three of green and forty of
    // blue, in three blocks; the difference is black but there, the largest
    // white and a single level still a quarter bright.
    m_a = numbered(1000, 700);
    // QImage shares its data until one copy is written to, so changing m_b below leaves m_a as it
    // was.
    m_b = m_a;
    m_difference = QImage(m_a.size(), QImage::Format_ARGB32);
    m_difference.fill(Qt::black);
    // qRgb keeps the low eight bits of each channel, so the sum must stay within 255 or it would
    // wrap and the difference would no longer be one level. Red is 10 to 15 here and becomes 11 to
    // 16.
    changeBlock(&m_b, 10, 5, [](QRgb p) { return qRgb(qRed(p) + 1, qGreen(p), qBlue(p)); });
    fillBlock(&m_difference, 10, 5, qRgb(64, 64, 64));
    changeBlock(&m_b, 300, 100, [](QRgb p) { return qRgb(qRed(p), qGreen(p) + 3, qBlue(p)); });
    // The expected greys lie on a line from 64 for one level to 255 for the largest difference, 40
    // levels. Three levels fall at 64 + 2 * 191 / 39, which is 73 once truncated.
    fillBlock(&m_difference, 300, 100, qRgb(73, 73, 73));
    changeBlock(&m_b, 600, 400, [](QRgb p) { return qRgb(qRed(p), qGreen(p), qBlue(p) + 40); });
    fillBlock(&m_difference, 600, 400, qRgb(255, 255, 255));
    m_pathA = bitmaps::writeIn(m_dir, "a.bmp", bitmaps::fromImage(m_a));
    m_pathB = bitmaps::writeIn(m_dir, "b.bmp", bitmaps::fromImage(m_b));
}

void tst_Comparison::shownPixels_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("fitted");
    QTest::addColumn<QString>("shown");

    // Three pictures at two zooms make six rows, named for example "B fitted".
    for (const bool fitted : {false, true}) {
        const char *zoom = fitted ? "fitted" : "at 100 %";
        QTest::addRow("A %s", zoom) << "actionVoirA" << fitted << "a";
        QTest::addRow("B %s", zoom) << "actionVoirB" << fitted << "b";
        QTest::addRow("difference %s", zoom) << "actionVoirDifference" << fitted << "difference";
    }
}

// Each pixel shown is exact, at 100 % over the part that holds the largest
// difference and fitted, where one pixel in three is shown.
void tst_Comparison::shownPixels()
{
    QFETCH(QString, action);
    QFETCH(bool, fitted);
    QFETCH(QString, shown);

    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(viewed.compare(m_pathB));
    QVERIFY(viewed.action("actionVoirDifference")->isChecked());
    // Three blocks of 36 pixels make 108, out of 1000 * 700 compared. The largest difference is
    // taken for each channel on its own, so the three figures come from three different blocks.
    // The first difference is the top-left pixel of the topmost block.
    QCOMPARE(viewed.status(), QString("108 pixels différents sur 700000 comparés ; écart maximal : rouge 1, vert 3, "
                                      "bleu 40, alpha 0 ; première différence : x=10 y=5"));
    if (fitted) {
        // Fitted, the sampling of one pixel in three still meets each 6 x 6 block in two columns
        // and two rows.
        viewed.action("actionAjuster")->trigger();
    } else {
        // Scrolled to (450, 300), the block at (600, 400) starts 150 pixels right of the view's
        // corner and 100 below it.
        viewed.bar(Qt::Horizontal)->setValue(450);
        viewed.bar(Qt::Vertical)->setValue(300);
    }
    QVERIFY(viewed.settle());
    viewed.action(qPrintable(action))->trigger();
    QVERIFY(viewed.action(qPrintable(action))->isChecked());

    const QImage &picture = shown == "a" ? m_a : shown == "b" ? m_b : m_difference;
    // The text returned is compared with an empty one, so a mismatch prints its description in the
    // test log.
    QCOMPARE(viewDifference(viewed, picture), QString());
}

// The keys show A and B in turn, the view staying where it was.
void tst_Comparison::keysFlipWithoutMoving()
{
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(viewed.compare(m_pathB));
    viewed.bar(Qt::Horizontal)->setValue(450);
    viewed.bar(Qt::Vertical)->setValue(300);
    QVERIFY(viewed.settle());
    // The keys are sent to the window itself, which has to be active for shortcuts to fire.
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));

    // The comparison starts on the difference, so the four keys go from it to B, B to A, A to the
    // difference and back to B.
    for (const auto &[key, picture] : {std::pair<Qt::Key, const QImage *>{Qt::Key_B, &m_b}, {Qt::Key_A, &m_a},
                                       {Qt::Key_D, &m_difference}, {Qt::Key_B, &m_b}}) {
        QTest::keyClick(&viewed.window, key);
        QCOMPARE(viewed.scrolled(), QPoint(450, 300));
        QCOMPARE(viewDifference(viewed, *picture), QString());
    }
}

// Only the common top-left part is compared: past it B shows nothing, and
// neither does the difference.
void tst_Comparison::differentSizes()
{
    // The smaller file is a plain crop of A, so the 800 * 500 common pixels are all equal and only
    // the sizes differ.
    const QString smaller = bitmaps::writeIn(m_dir, "smaller.bmp", bitmaps::fromImage(m_a.copy(0, 0, 800, 500)));
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(viewed.compare(smaller));
    QCOMPARE(viewed.status(), QString::fromUtf8("Aucun pixel différent sur 400000 comparés ; écart maximal : rouge 0, "
                                                "vert 0, bleu 0, alpha 0 ; les tailles diffèrent : A 1000 × 700, "
                                                "B 800 × 500"));
    // Puts the corner of B, at (800, 500), 100 pixels inside the view, so that both the common
    // part and the part past B are on screen.
    viewed.bar(Qt::Horizontal)->setValue(700);
    viewed.bar(Qt::Vertical)->setValue(400);
    QVERIFY(viewed.settle());

    // Both expected pictures have A's size and start transparent, which is what must remain past
    // B. Inside the common part B repeats A, and the difference is opaque black, not transparent.
    QImage b(m_a.size(), QImage::Format_ARGB32);
    b.fill(Qt::transparent);
    QImage difference = b;
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 800; ++x) {
            b.setPixel(x, y, m_a.pixel(x, y));
            difference.setPixel(x, y, qRgb(0, 0, 0));
        }
    }
    QCOMPARE(viewDifference(viewed, difference), QString());
    viewed.action("actionVoirB")->trigger();
    QCOMPARE(viewDifference(viewed, b), QString());
    viewed.action("actionVoirA")->trigger();
    QCOMPARE(viewDifference(viewed, m_a), QString());
}

// The next difference in reading order after the marked one, or from the
// start; the previous one before it, or from the end. The view brings it
// into sight.
void tst_Comparison::nextAndPreviousDifference()
{
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(viewed.compare(m_pathB));
    QVERIFY(!viewed.view->markedPixel());

    // Compares picture coordinates with the scrolled area directly, which holds at 100 %, where
    // one picture pixel takes one view pixel.
    const auto inSight = [&viewed](const QPoint &pixel) {
        return QRect(viewed.scrolled(), viewed.area()->size()).contains(pixel);
    };
    // With nothing marked, the search backwards starts from the end. The last block spans 600 to
    // 605 and 400 to 405, so its bottom-right pixel comes first.
    QVERIFY(viewed.searchWith("actionDifferencePrecedente"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(605, 405)));
    QVERIFY(inSight(QPoint(605, 405)));
    QVERIFY(viewed.searchWith("actionDifferencePrecedente"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(604, 405)));
    QVERIFY(viewed.searchWith("actionDifferenceSuivante"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(605, 405)));
    QVERIFY(viewed.status().endsWith("différence marquée : x=605 y=405"));
    // No difference follows the last one: the search does not wrap round, the mark stays and the
    // status says so.
    QVERIFY(viewed.searchWith("actionDifferenceSuivante"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(605, 405)));
    QVERIFY(viewed.status().endsWith("aucune différence plus loin"));

    // From the end of a block's row to the next row of the block, then to
    // the next block.
    viewed.view->markPixel(QPoint(15, 5));
    QVERIFY(viewed.searchWith("actionDifferenceSuivante"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(10, 6)));
    // (15, 10) is the last pixel of the first block, which spans 10 to 15 and 5 to 10, so the next
    // difference is the first pixel of the second block.
    viewed.view->markPixel(QPoint(15, 10));
    QVERIFY(viewed.searchWith("actionDifferenceSuivante"));
    QCOMPARE(viewed.view->markedPixel(), std::optional<QPoint>(QPoint(300, 100)));
    QVERIFY(inSight(QPoint(300, 100)));

    // Marked where the view shows it, in a colour that the difference never has.
    const QImage shown = viewed.shown();
    // Subtracting the scroll offset turns the picture position into a position in the grabbed
    // view. The 17 x 17 square around it leaves the exact shape of the mark open: one pixel of its
    // colour is enough.
    const QPoint centre = QPoint(300, 100) - viewed.scrolled();
    int marked = 0;
    for (int y = centre.y() - 8; y <= centre.y() + 8; ++y) {
        for (int x = centre.x() - 8; x <= centre.x() + 8; ++x)
            marked += shown.pixel(x, y) == qRgb(255, 0, 255);
    }
    QVERIFY(marked > 0);

    // Ending the comparison must take the mark away with it.
    viewed.action("actionFinComparaison")->trigger();
    QVERIFY(!viewed.view->markedPixel());
}

// initTestCase has already run when the rows are built, so the paths and m_a can be used here.
void tst_Comparison::readoutOfBothPixels_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("readout");

    // (12, 7) lies in the first changed block, where B has one more level of red: 0c becomes 0d.
    // (40, 7) lies outside the blocks.
    QTest::newRow("differing") << m_pathA << m_pathB << QPoint(12, 7) << "x=12 y=7 : A #0c0700, B #0d0700";
    QTest::newRow("the same") << m_pathA << m_pathB << QPoint(40, 7) << "x=40 y=7 : A #280700, B #280700";

    // Alpha for both where either is not opaque.
    const auto withAlpha = [](int alphaAt3) {
        bitmaps::Parts parts;
        parts.width = 8;
        parts.height = 2;
        parts.bitsPerPixel = 32;
        parts.infoHeaderSize = 56;
        parts.compression = 3;
        // These masks match the layout of a QRgb, so the value from qRgba below can be packed as
        // it is.
        parts.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
        // Only column 3 takes the given alpha; the others stay opaque. Red is x * 16, so column 3
        // reads 30 in hexadecimal and column 5 reads 50.
        parts.pixels = bitmaps::packRows(8, 2, 32, [alphaAt3](int x, int) {
            return quint64(qRgba(x * 16, 0x20, 0x30, x == 3 ? alphaAt3 : 255));
        });
        return bitmaps::assemble(parts);
    };
    const QString opaque = bitmaps::writeIn(m_dir, "opaque.bmp", withAlpha(255));
    const QString translucent = bitmaps::writeIn(m_dir, "translucent.bmp", withAlpha(128));
    QTest::newRow("B translucent") << opaque << translucent << QPoint(3, 0)
                                   << "x=3 y=0 : A #302030 (alpha 255), B #302030 (alpha 128)";
    // The files differ in alpha elsewhere, but both are opaque at this pixel, so the readout
    // leaves alpha out: the choice is made per pixel, not per file.
    QTest::newRow("both opaque there") << opaque << translucent << QPoint(5, 1) << "x=5 y=1 : A #502030, B #502030";

    // B is 30 x 20, so x=30 and y=20 are the first column and the first row outside it.
    const QString smaller = bitmaps::writeIn(m_dir, "smaller-readout.bmp", bitmaps::fromImage(m_a.copy(0, 0, 30, 20)));
    QTest::newRow("past B's right edge") << m_pathA << smaller << QPoint(30, 3)
                                         << "x=30 y=3 : A #1e0300, B hors de l'image";
    QTest::newRow("past B's bottom edge") << m_pathA << smaller << QPoint(3, 20)
                                          << "x=3 y=20 : A #031400, B hors de l'image";
}

void tst_Comparison::readoutOfBothPixels()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QPoint, at);
    QFETCH(QString, readout);

    ComparingWindow viewed;
    QVERIFY(viewed.open(a));
    QVERIFY(viewed.compare(b));
    viewed.mouse(QEvent::MouseMove, at);
    QCOMPARE(viewed.label("pixelLbl"), readout);
}

// When B is rewritten, the view shows it and the status counts it anew.
void tst_Comparison::followsRewritesOfB()
{
    // A file of its own, because b.bmp is shared with the other tests and must not be rewritten.
    const QString path = bitmaps::writeIn(m_dir, "rewritten.bmp", bitmaps::fromImage(m_b));
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(viewed.compare(path));
    QVERIFY(viewed.status().startsWith("108 pixels différents"));

    // Created after the first count is over, so the signal waited for can only come from a later
    // one.
    QSignalSpy counted(viewed.comparison, &Comparison::counted);
    // The new B starts again from A, so the three old blocks are gone and only the 36 white pixels
    // differ.
    QImage rewritten = m_a;
    fillBlock(&rewritten, 20, 20, qRgb(255, 255, 255));
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(rewritten)));
    QVERIFY(counted.wait(20000));
    QVERIFY(viewed.settle());
    QVERIFY2(viewed.status().startsWith("36 pixels différents sur 700000 comparés"), qPrintable(viewed.status()));
    viewed.action("actionVoirB")->trigger();
    QCOMPARE(viewDifference(viewed, rewritten), QString());
}

// A reload of A keeps B beside it and counts anew.
void tst_Comparison::followsReloadsOfA()
{
    const QString path = bitmaps::writeIn(m_dir, "reloaded.bmp", bitmaps::fromImage(m_a));
    ComparingWindow viewed;
    // The reloader watches A, while the comparison watches B; each has its own poll intervals.
    FileReloader::install(viewed.window, *viewed.view)->setPollIntervals(20, 20);
    QVERIFY(viewed.open(path));
    QVERIFY(viewed.compare(m_pathB));
    viewed.bar(Qt::Horizontal)->setValue(450);
    viewed.bar(Qt::Vertical)->setValue(300);
    QVERIFY(viewed.settle());

    QSignalSpy counted(viewed.comparison, &Comparison::counted);
    // A's file now holds B's pixels, so the new count must find no difference and the difference
    // view must turn black.
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(m_b)));
    QVERIFY(counted.wait(20000));
    QVERIFY(viewed.settle());
    QVERIFY(viewed.view->isComparing());
    QVERIFY2(viewed.status().startsWith("Aucun pixel différent sur 700000 comparés"), qPrintable(viewed.status()));
    QCOMPARE(viewed.scrolled(), QPoint(450, 300));
    QImage black(m_a.size(), QImage::Format_ARGB32);
    black.fill(Qt::black);
    QCOMPARE(viewDifference(viewed, black), QString());
}

// A comparison started while another is counted drops that count: the
// status tells of the last one only.
void tst_Comparison::newerComparisonDropsTheCount()
{
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QSignalSpy counted(viewed.comparison, &Comparison::counted);
    // The second call follows without a return to the event loop, so the first count has had no
    // chance to report.
    QVERIFY(viewed.comparison->compareWith(m_pathB));
    QVERIFY(viewed.comparison->compareWith(m_pathA));
    auto *progress = viewed.window.findChild<QProgressBar *>("comparaisonProgression");
    QVERIFY(progress->isVisible());
    QCOMPARE(viewed.status(), QString("Comparaison de l'image entière en cours…"));
    QVERIFY(counted.wait(20000));
    QVERIFY(!progress->isVisible());
    // A count that had not been dropped would report within this extra wait; the single signal
    // must be that of the second comparison.
    QVERIFY(!counted.wait(300));
    QCOMPARE(counted.count(), 1);
    QVERIFY2(viewed.status().startsWith("Aucun pixel différent"), qPrintable(viewed.status()));
}

void tst_Comparison::anotherFileEndsIt()
{
    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QVERIFY(!viewed.action("actionFinComparaison")->isEnabled());
    QVERIFY(viewed.compare(m_pathB));
    QVERIFY(viewed.action("actionFinComparaison")->isEnabled());
    QVERIFY(viewed.action("actionVoirB")->isEnabled());

    // Opening a file ends the comparison even when that file is the very B that was being
    // compared.
    QVERIFY(viewed.open(m_pathB));
    QVERIFY(!viewed.view->isComparing());
    QVERIFY(!viewed.action("actionFinComparaison")->isEnabled());
    QVERIFY(!viewed.action("actionVoirB")->isEnabled());
    QCOMPARE(viewed.status(), QString());
    QCOMPARE(viewDifference(viewed, m_b), QString());
}

void tst_Comparison::fileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("warning");

    QTest::newRow("missing") << m_dir.filePath("missing.bmp") << "Impossible de lire l'en-tête du fichier";
    QTest::newRow("too short") << bitmaps::writeIn(m_dir, "short.bmp", "BM")
                               << "Impossible de lire l'en-tête du fichier";
    // 64 bytes are enough for the header to be read, so the file fails later than the two above,
    // with the other warning.
    QTest::newRow("no picture") << bitmaps::writeIn(m_dir, "text.bmp", QByteArray(64, 'x'))
                                << "Impossible de comparer avec le fichier";
}

// Warned as an open is, and nothing changes.
void tst_Comparison::fileThatCannotBeRead()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);

    ComparingWindow viewed;
    QVERIFY(viewed.open(m_pathA));
    QString text;
    // Has to be in place before compareWith, which does not return while the message box is open.
    // The text is copied out because the box may be gone by the time it is checked.
    const ModalAnswer<QMessageBox> answer([&text](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
    QVERIFY(!viewed.comparison->compareWith(path));
    QVERIFY(answer.answered());
    QVERIFY2(text.startsWith(warning), qPrintable(text));
    QVERIFY(!viewed.view->isComparing());
    QCOMPARE(viewed.status(), QString());
    QCOMPARE(viewDifference(viewed, m_a), QString());
}

QTEST_MAIN(tst_Comparison)
#include "tst_comparison.moc"
