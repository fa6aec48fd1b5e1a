#include "viewedwindow.h"

#include <QDir>
#include <QMessageBox>
#include <QThread>

// "Image suivante" and "Image précédente" step through the bitmaps of the
// shown file's folder in natural order, keeping the zoom mode.
class tst_FolderNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void naturalOrder_data();
    void naturalOrder();
    void steps();
    void zoomModeKept_data();
    void zoomModeKept();
    void folderChanges();
    void stepRightAfterAChange_data();
    void stepRightAfterAChange();
    void failingFileInTheMiddle();

private:
    // A folder of its own holding bitmaps of the given names, each as wide
    // as its place in the list plus one, and the path of the first.
    QString folderOf(const QStringList &names);

    QTemporaryDir m_dir;
    int m_folders = 0;
};

void tst_FolderNavigation::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

QString tst_FolderNavigation::folderOf(const QStringList &names)
{
    const QString folder = m_dir.filePath(QString("folder%1").arg(++m_folders));
    QDir().mkpath(folder);
    for (int i = 0; i < names.size(); ++i)
        bitmaps::write(folder + "/" + names.at(i), bitmaps::filled(i + 1, 3, Qt::green));
    return folder + "/" + names.first();
}

static QString widthText(int width)
{
    return QString("Largeur=%1 pixels").arg(width);
}

void tst_FolderNavigation::naturalOrder_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    QTest::newRow("numbers as numbers") << "img2.bmp" << "img10.bmp";
    QTest::newRow("several numbers") << "scan1-page2.bmp" << "scan1-page10.bmp";
    QTest::newRow("past 64 bits") << "f99999999999999999999.bmp" << "f100000000000000000000.bmp";
    QTest::newRow("letters without case") << "apple.bmp" << "Banana.bmp";
    QTest::newRow("case in numbers") << "IMG2.bmp" << "img10.bmp";
    QTest::newRow("same name, capital first") << "Img.bmp" << "img.bmp";
    QTest::newRow("fewer leading zeros first") << "frame7.bmp" << "frame007.bmp";
    QTest::newRow("leading zeros, larger number") << "frame007.bmp" << "frame8.bmp";
    QTest::newRow("shorter first") << "frame.bmp" << "frame1.bmp";
    QTest::newRow("a number before a letter") << "x1.bmp" << "xa.bmp";
    QTest::newRow("accented letters") << "ete.bmp" << "été.bmp";
}

// Compared both ways: an order, whatever the locale.
void tst_FolderNavigation::naturalOrder()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    QVERIFY(FolderNavigation::compareNaturally(before, after) < 0);
    QVERIFY(FolderNavigation::compareNaturally(after, before) > 0);
    QCOMPARE(FolderNavigation::compareNaturally(before, before), 0);
}

// Bitmaps by their extension in any case, nothing else; the place in the
// status bar; each end disables its command; the keys step too.
void tst_FolderNavigation::steps()
{
    const QString first = folderOf({"img1.bmp", "img2.BMP", "img10.bmp", "last.dib"});
    const QString folder = QFileInfo(first).absolutePath();
    QVERIFY(bitmaps::write(folder + "/notes.txt", bitmaps::filled(9, 9, Qt::red)));
    QVERIFY(bitmaps::write(folder + "/img3.png", bitmaps::filled(9, 9, Qt::red)));
    QVERIFY(QDir(folder).mkdir("img4.bmp"));

    FileCommandsWindow viewed;
    QVERIFY(!viewed.action("actionImageSuivante")->isEnabled());
    QVERIFY(!viewed.action("actionImagePrecedente")->isEnabled());
    QVERIFY(viewed.open(first));
    QCOMPARE(viewed.label("placeLbl"), QString("1 / 4"));
    QVERIFY(viewed.labelNamed("placeLbl")->isVisible());
    QVERIFY(!viewed.action("actionImagePrecedente")->isEnabled());

    QStringList widths, places;
    while (viewed.action("actionImageSuivante")->isEnabled()) {
        viewed.action("actionImageSuivante")->trigger();
        widths << statusTexts(viewed.window).first();
        places << viewed.label("placeLbl");
    }
    QCOMPARE(widths, (QStringList{widthText(2), widthText(3), widthText(4)}));
    QCOMPARE(places, (QStringList{"2 / 4", "3 / 4", "4 / 4"}));
    QVERIFY(viewed.action("actionImagePrecedente")->isEnabled());

    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QTest::keyClick(&viewed.window, Qt::Key_Backspace);
    QCOMPARE(viewed.label("placeLbl"), QString("3 / 4"));
    QTest::keyClick(&viewed.window, Qt::Key_Space);
    QCOMPARE(viewed.label("placeLbl"), QString("4 / 4"));
    QCOMPARE(viewed.window.windowTitle(), QString("Tavrel"));
}

void tst_FolderNavigation::zoomModeKept_data()
{
    QTest::addColumn<QString>("zoomAction");
    QTest::addColumn<bool>("fitted");

    QTest::newRow("fitted stays fitted") << "actionAjuster" << true;
    QTest::newRow("zoomed in, then 100 %") << "actionZoomAvant" << false;
    QTest::newRow("zoomed out, then 100 %") << "actionZoomArriere" << false;
}

// A fitted picture's neighbour is fitted; any other zoom gives the
// neighbour's top-left part at 100 %.
void tst_FolderNavigation::zoomModeKept()
{
    QFETCH(QString, zoomAction);
    QFETCH(bool, fitted);

    const QString folder = m_dir.filePath(QString("zoom%1").arg(++m_folders));
    QDir().mkpath(folder);
    const QImage second = numbered(1500, 1000, 3);
    QVERIFY(bitmaps::write(folder + "/a.bmp", bitmaps::fromImage(numbered(2000, 1200))));
    QVERIFY(bitmaps::write(folder + "/b.bmp", bitmaps::fromImage(second)));

    FileCommandsWindow viewed;
    QVERIFY(viewed.open(folder + "/a.bmp"));
    viewed.action(qPrintable(zoomAction))->trigger();
    viewed.bar(Qt::Vertical)->setValue(viewed.bar(Qt::Vertical)->maximum());
    QVERIFY(viewed.settle());
    viewed.action("actionImageSuivante")->trigger();
    QVERIFY(viewed.settle());

    QCOMPARE(viewed.opens, 2);
    if (fitted) {
        QVERIFY(!viewed.bar(Qt::Horizontal)->isVisible());
        QVERIFY(!viewed.bar(Qt::Vertical)->isVisible());
        QVERIFY(viewed.view->zoom() < 1);
    } else {
        QCOMPARE(viewed.view->zoom(), 1.0);
        QCOMPARE(viewed.label("zoomLbl"), QString("100 %"));
    }
    QCOMPARE(viewed.scrolled(), QPoint(0, 0));
    QCOMPARE(viewDifference(viewed, second), QString());

    // An open from the menu shows the top-left at 100 % whatever the mode.
    viewed.window.loadFile(folder + "/a.bmp");
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.view->zoom(), 1.0);
}

// Files added and removed count from the next listing on, which follows
// the change by itself.
void tst_FolderNavigation::folderChanges()
{
    const QString first = folderOf({"p1.bmp", "p2.bmp"});
    const QString folder = QFileInfo(first).absolutePath();
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(first));
    QCOMPARE(viewed.label("placeLbl"), QString("1 / 2"));

    QVERIFY(bitmaps::write(folder + "/p3.bmp", bitmaps::filled(7, 3, Qt::blue)));
    QTRY_COMPARE(viewed.label("placeLbl"), QString("1 / 3"));
    QVERIFY(bitmaps::write(folder + "/p0.bmp", bitmaps::filled(8, 3, Qt::blue)));
    QTRY_COMPARE(viewed.label("placeLbl"), QString("2 / 4"));
    QVERIFY(viewed.action("actionImagePrecedente")->isEnabled());

    QVERIFY(QFile::remove(folder + "/p2.bmp"));
    QTRY_COMPARE(viewed.label("placeLbl"), QString("2 / 3"));
    viewed.action("actionImageSuivante")->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), widthText(7));
    QVERIFY(!viewed.action("actionImageSuivante")->isEnabled());

    // The shown file moved away (on Windows, deleted, it would keep its name
    // while the view holds it open): no place, and the steps go on from
    // where it stood.
    QVERIFY(QFile::rename(folder + "/p3.bmp", folder + "/p3.txt"));
    QTRY_VERIFY(!viewed.labelNamed("placeLbl")->isVisible());
    QVERIFY(!viewed.action("actionImageSuivante")->isEnabled());
    viewed.action("actionImagePrecedente")->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), widthText(1));
    QCOMPARE(viewed.label("placeLbl"), QString("2 / 2"));
}

void tst_FolderNavigation::stepRightAfterAChange_data()
{
    QTest::addColumn<QString>("written");   // written into the folder, empty for none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("removed");   // removed from it, empty for none
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("place");

    // The folder holds s1.bmp (1 pixel wide), s3.bmp (2) and s5.bmp (3); s1 is shown.
    QTest::newRow("written after the shown file")
        << "s2.bmp" << bitmaps::filled(9, 3, Qt::red) << QString() << 0 << 9 << "2 / 4";
    QTest::newRow("written, not readable") << "s2.bmp" << QByteArray() << QString() << 1 << 1 << "1 / 4";
    QTest::newRow("the next one removed") << QString() << QByteArray() << "s3.bmp" << 0 << 3 << "2 / 2";
}

// A step right after a file is written into the folder, or removed from it,
// before the system has told of the change, steps onto the folder as it is.
void tst_FolderNavigation::stepRightAfterAChange()
{
    QFETCH(QString, written);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, removed);
    QFETCH(int, warnings);
    QFETCH(int, width);
    QFETCH(QString, place);

    const QString first = folderOf({"s1.bmp", "s3.bmp", "s5.bmp"});
    const QString folder = QFileInfo(first).absolutePath();
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(first));
    // A tick of the file system's clock after the listing; no event is
    // handled from here to the step.
    QThread::msleep(20);
    if (!written.isEmpty())
        QVERIFY(bitmaps::write(folder + "/" + written, bytes));
    if (!removed.isEmpty())
        QVERIFY(QFile::remove(folder + "/" + removed));

    int warned = 0;
    ModalAnswer<QMessageBox> warning([&warned](QMessageBox *box) {
        ++warned;
        box->accept();
    });
    viewed.action("actionImageSuivante")->trigger();
    QCOMPARE(warned, warnings);
    QCOMPARE(statusTexts(viewed.window).first(), widthText(width));
    QCOMPARE(viewed.label("placeLbl"), place);
}

// A file that does not open gives its warning and shows nothing new, the
// place of the file still shown included; the next step goes on past it,
// both ways.
void tst_FolderNavigation::failingFileInTheMiddle()
{
    const QString first = folderOf({"f1.bmp", "f2.bmp", "f3.bmp"});
    const QString folder = QFileInfo(first).absolutePath();
    QVERIFY(bitmaps::write(folder + "/f2.bmp", QByteArray()));
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(first));

    int warnings = 0;
    ModalAnswer<QMessageBox> warning([&warnings](QMessageBox *box) {
        ++warnings;
        box->accept();
    });
    viewed.action("actionImageSuivante")->trigger();
    QCOMPARE(warnings, 1);
    QCOMPARE(statusTexts(viewed.window).first(), widthText(1));
    QCOMPARE(viewed.label("placeLbl"), QString("1 / 3"));

    viewed.action("actionImageSuivante")->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), widthText(3));
    QCOMPARE(viewed.label("placeLbl"), QString("3 / 3"));
    QCOMPARE(viewed.opens, 2);

    ModalAnswer<QMessageBox> secondWarning([&warnings](QMessageBox *box) {
        ++warnings;
        box->accept();
    });
    viewed.action("actionImagePrecedente")->trigger();
    QCOMPARE(warnings, 2);
    QCOMPARE(viewed.label("placeLbl"), QString("3 / 3"));
    QVERIFY(viewed.action("actionImagePrecedente")->isEnabled());
    viewed.action("actionImagePrecedente")->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), widthText(1));
    QCOMPARE(viewed.label("placeLbl"), QString("1 / 3"));
    QCOMPARE(viewed.opens, 3);
}

QTEST_MAIN(tst_FolderNavigation)
#include "tst_foldernavigation.moc"
