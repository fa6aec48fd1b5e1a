/*
 * Drives a real window through menus, keys, wheel, mouse and scroll bars and compares what its
 * image area shows with pictures the tests made themselves. A typical test writes a bitmap, opens
 * it in a ViewedWindow, acts, calls settle() and only then compares, since views are read off the
 * GUI thread. Pictures from numbered() give each position its own colour, so a view shifted by one
 * pixel is noticed. The status readout is checked against byte offsets and colours worked out from
 * the file's layout.
 */
#include "bitmaps.h"
#include "viewedwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

// The image area as a view of the whole picture: it follows the window,
// pans and zooms, reads what it lacks off the GUI thread, and tells which
// pixel lies under the cursor. The expected pixels are computed here from
// the pictures the tests write.
class tst_PictureView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void firstViewAfterOpen();
    void areaFollowsTheWindow_data();
    void areaFollowsTheWindow();
    void menu();
    void zoomShowsPixels_data();
    void zoomShowsPixels();
    void everyKindOfPicture_data();
    void everyKindOfPicture();
    void toolkitPictureDecodedOnce_data();
    void toolkitPictureDecodedOnce();
    void pan_data();
    void pan();
    void zoomAboutTheCursor();
    void zoomStepsKeepPixelsWhole_data();
    void zoomStepsKeepPixelsWhole();
    void pixelUnderTheCursor_data();
    void pixelUnderTheCursor();
    void readoutSaysWhereThePixelLies_data();
    void readoutSaysWhereThePixelLies();
    void readoutNamesThePixelShown_data();
    void readoutNamesThePixelShown();
    void readoutColourOfTransparentPixels_data();
    void readoutColourOfTransparentPixels();
    void readoutColourOfCorpusPictures_data();
    void readoutColourOfCorpusPictures();
    void readoutSeenWhole_data();
    void readoutSeenWhole();
    void busyUntilTheViewIsComplete();
    void newOpenSupersedesReading();
    void panAfterAPictureOfTheSameSize();
    void changedFileSaysSo_data();
    void changedFileSaysSo();
    void pictureAfterOneThatCannotBeShown_data();
    void pictureAfterOneThatCannotBeShown();
    void fitLeavesNoScrollBar_data();
    void fitLeavesNoScrollBar();

private:
    QTemporaryDir m_dir;
    // Made once in initTestCase() and shared by the tests, which must leave both the picture and
    // its file as they are; tests that damage a file write a copy of their own first.
    QImage m_picture;
    QString m_picturePath;
};

void tst_PictureView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
    // Status texts small enough for the window to keep its first width.
    QFont font = QApplication::font();
    font.setPixelSize(9);
    QApplication::setFont(font);
    // The colours hold 12 bits of x and 12 of y, as numberedPixel() shows, so at 2000 x 1200 no
    // two pixels look alike and any misplaced view differs from the expected one.
    m_picture = numbered(2000, 1200);
    m_picturePath = bitmaps::writeIn(m_dir, "numbered.bmp", bitmaps::fromImage(m_picture));
}

// After an open the window is as before: the 401 x 241 area at 400 x 300
// shows the picture's top-left part at 1:1.
void tst_PictureView::firstViewAfterOpen()
{
    ViewedWindow viewed;
    QCOMPARE(viewed.window.size(), QSize(400, 300));
    // With no file open there is nothing to zoom; the same action must be enabled once the open
    // has succeeded.
    QVERIFY(!viewed.action("actionZoomAvant")->isEnabled());
    QVERIFY(viewed.open(m_picturePath));

    QCOMPARE(viewed.area()->geometry(), QRect(0, 0, 401, 241));
    QCOMPARE(viewed.image()->pos(), QPoint(0, 0));
    // The pixmap is counted in device pixels: at a ratio of 2 it holds 802 x 482 of them for the
    // same area.
    QCOMPARE(shownPixmap(viewed.image()).size(), QSize(401, 241) * viewed.ratio());
    QCOMPARE(viewDifference(viewed, m_picture), QString());
    QCOMPARE(viewed.scrolled(), QPoint(0, 0));
    QCOMPARE(viewed.label("zoomLbl"), QString("100 %"));
    // Only the first three status texts are compared: width, height and the file's size on disk.
    QCOMPARE(statusTexts(viewed.window).mid(0, 3),
             (QStringList{"Largeur=2000 pixels", "Hauteur=1200 pixels",
                          QString("Taille=%1 octets").arg(QFileInfo(m_picturePath).size())}));
    QVERIFY(viewed.action("actionZoomAvant")->isEnabled());
    QVERIFY(viewed.bar(Qt::Horizontal)->isVisible());
    QVERIFY(viewed.bar(Qt::Vertical)->isVisible());
}

void tst_PictureView::areaFollowsTheWindow_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QSize>("areaSize");

    // The area is one pixel wider than the window and 59 pixels lower: 900 x 650 gives 901 x 591,
    // and 400 x 300 gives 401 x 241.
    QTest::newRow("larger") << QSize(900, 650) << QSize(901, 591);
    QTest::newRow("wider than the picture") << QSize(1300, 400) << QSize(1301, 341);
    QTest::newRow("smaller") << QSize(300, 220) << QSize(301, 161);
    QTest::newRow("back to the first size") << QSize(400, 300) << QSize(401, 241);
}

// Resizing the window resizes the area, which shows as much more or less
// of the picture, its pixels read anew.
void tst_PictureView::areaFollowsTheWindow()
{
    QFETCH(QSize, windowSize);
    QFETCH(QSize, areaSize);

    ViewedWindow viewed;
    QVERIFY(viewed.open(m_picturePath));
    viewed.window.resize(windowSize);
    // A window system may apply a resize later, so the size is waited for before the view is given
    // time to settle.
    QTRY_COMPARE(viewed.window.size(), windowSize);
    QVERIFY(viewed.settle());

    QCOMPARE(viewed.area()->size(), areaSize);
    QCOMPARE(viewDifference(viewed, m_picture), QString());
    // The area sticks out of the central widget by a pixel, so the width that can really be seen
    // is that of the intersection; a horizontal bar is due only if the picture is wider than that.
    const QRect visible = viewed.area()->geometry() & viewed.window.centralWidget()->rect();
    QCOMPARE(viewed.bar(Qt::Horizontal)->isVisible(), m_picture.width() > visible.width());
}

void tst_PictureView::menu()
{
    ViewedWindow viewed;
    const QList<QAction *> entries = viewed.window.menuBar()->actions();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0)->text(), QString("&Fichier"));
    QCOMPARE(entries.at(1)->text(), QString("&Affichage"));

    const QList<QAction *> actions = entries.at(1)->menu()->actions();
    QStringList names, texts, keys;
    for (QAction *action : actions) {
        names << action->objectName();
        texts << action->text();
        QStringList shortcuts;
        // An action may have several shortcuts; joined by spaces they make one text, as in "Ctrl++
        // Ctrl+=", which spares the user the Shift key where + shares a key with =.
        for (const QKeySequence &key : action->shortcuts())
            shortcuts << key.toString(QKeySequence::PortableText);
        keys << shortcuts.join(" ");
        QVERIFY(!action->isEnabled());
    }
    QCOMPARE(names, (QStringList{"actionZoomAvant", "actionZoomArriere", "actionTailleReelle", "actionAjuster"}));
    QCOMPARE(texts, (QStringList{"Zoom &avant", "Zoom a&rrière", "&Taille réelle", "&Ajuster à la fenêtre"}));
    QCOMPARE(keys, (QStringList{"Ctrl++ Ctrl+=", "Ctrl+-", "Ctrl+0", "Ctrl+F"}));
}

static QStringList repeated(const QString &text, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << text;
    return list;
}

void tst_PictureView::zoomShowsPixels_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("zoomText");

    // From 100 % the steps up go to 200, 300, 400, 600, 800, 1200, 1600, 2400 and 3200 %. Two
    // steps therefore reach 300 %, and the tenth must leave the zoom at 3200 %.
    QTest::newRow("300 %") << repeated("actionZoomAvant", 2) << 3.0 << "300 %";
    QTest::newRow("400 %") << repeated("actionZoomAvant", 3) << 4.0 << "400 %";
    QTest::newRow("3200 % at most") << repeated("actionZoomAvant", 10) << 32.0 << "3200 %";
    QTest::newRow("100 %") << QStringList{"actionZoomAvant", "actionTailleReelle"} << 1.0 << "100 %";
    QTest::newRow("33 %") << repeated("actionZoomArriere", 2) << 1.0 / 3 << "33 %";
    QTest::newRow("25 %") << repeated("actionZoomArriere", 3) << 0.25 << "25 %";
    // The fit of 2000 x 1200 is 0.2, which gives 400 x 240. Going down, the steps are 1/2, 1/3,
    // 1/4 and then the fit, so a fifth step changes nothing.
    QTest::newRow("fit") << QStringList{"actionAjuster"} << 0.2 << "20 %";
    QTest::newRow("no less than fit") << repeated("actionZoomArriere", 5) << 0.2 << "20 %";
}

// Zoomed in, each picture pixel is a square of device pixels of its own
// colour; zoomed out, each device pixel shows the picture pixel under its
// centre. The same at any device pixel ratio (run with QT_SCALE_FACTOR=2).
void tst_PictureView::zoomShowsPixels()
{
    QFETCH(QStringList, actions);
    QFETCH(double, zoom);
    QFETCH(QString, zoomText);

    ViewedWindow viewed;
    QVERIFY(viewed.open(m_picturePath));
    // Makes sure that a run with a scale factor really has that device pixel ratio; otherwise it
    // would just repeat the ordinary run.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(viewed.ratio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    for (const QString &action : actions) {
        // Each action waits for its view before the next one, so every step on the way is
        // completed and not merely the last.
        viewed.action(qPrintable(action))->trigger();
        QVERIFY(viewed.settle());
    }
    // A third has no exact binary value, hence a tolerance here rather than an exact comparison.
    QVERIFY2(std::abs(viewed.view->zoom() - zoom) < 0.001, qPrintable(QString::number(viewed.view->zoom())));
    QCOMPARE(viewed.label("zoomLbl"), zoomText);
    QCOMPARE(viewDifference(viewed, m_picture), QString());
    if (actions.contains("actionAjuster")) {
        QVERIFY(!viewed.bar(Qt::Horizontal)->isVisible());
        QVERIFY(!viewed.bar(Qt::Vertical)->isVisible());
    }
}

// An RLE8 bitmap of a picture of bands, and the picture.
static QByteArray rle8Bands(int width, int height, QImage *picture)
{
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    for (int i = 0; i < 256; ++i)
        parts.palette << qRgb(i, (i * 7) & 0xff, 255 - i);
    // Bands 7 pixels wide that shift every 5 rows: long enough to give real runs, yet different
    // from row to row over the picture's height.
    auto index = [](int x, int y) { return quint32((x / 7 + y / 5) % 256); };
    *picture = QImage(width, height, QImage::Format_ARGB32);
    bitmaps::RunLengths stream(8);
    for (int stored = 0; stored < height; ++stored) {
        // The stream starts with the bottom row, so the first row stored is y = height - 1 and the
        // last one is y = 0.
        const int y = height - 1 - stored;
        for (int x = 0; x < width;) {
            int run = 1;
            // A run ends where the index changes, at the end of the row, or at 255, the most that
            // its count byte can hold. At a width of 1500 the bands give 214 runs of 7 and a last
            // one of 2.
            while (x + run < width && run < 255 && index(x + run, y) == index(x, y))
                ++run;
            stream.run(run, index(x, y));
            x += run;
        }
        stream.endOfLine();
        // The expected picture comes from the same index function as the stream, not from decoding
        // it, so an error in the decoder cannot hide in both.
        for (int x = 0; x < width; ++x)
            picture->setPixel(x, y, parts.palette.at(int(index(x, y))));
    }
    stream.endOfBitmap();
    parts.pixels = stream.bytes();
    return bitmaps::assemble(parts);
}

// An RLE24 bitmap (OS/2 2.x header) of a picture of bands, and the picture.
static QByteArray rle24Bands(int width, int height, QImage *picture)
{
    // The mask drops the alpha that qRgb() sets, leaving the 24 bits that the stream stores; the
    // expected picture gets its opaque alpha back below.
    auto colour = [](int x, int y) { return quint32(qRgb(x / 5 % 256, y / 3 % 256, 77)) & 0xffffff; };
    *picture = QImage(width, height, QImage::Format_ARGB32);
    bitmaps::RunLengths stream(24);
    for (int stored = 0; stored < height; ++stored) {
        const int y = height - 1 - stored;
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 255 && colour(x + run, y) == colour(x, y))
                ++run;
            stream.run(run, colour(x, y));
            x += run;
        }
        stream.endOfLine();
        for (int x = 0; x < width; ++x)
            picture->setPixel(x, y, 0xff000000 | colour(x, y));
    }
    stream.endOfBitmap();
    bitmaps::Parts parts;
    // The header size decides what compression 4 means: run lengths of 24-bit pixels with this
    // 64-byte OS/2 header, an embedded JPEG with the 40-byte one used by embedding().
    parts.infoHeaderSize = 64;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = 24;
    parts.compression = 4;
    parts.pixels = stream.bytes();
    return bitmaps::assemble(parts);
}

// A bitmap holding a JPEG (4) or PNG (5) stream.
static QByteArray embedding(quint32 compression, const QByteArray &stream, int width, int height)
{
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = height;
    // Zero bits per pixel, because the embedded stream carries its own depth.
    parts.bitsPerPixel = 0;
    parts.compression = compression;
    parts.pixels = stream;
    return bitmaps::assemble(parts);
}

void tst_PictureView::everyKindOfPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("picture");

    QImage bands;
    const QByteArray rle = rle8Bands(1500, 900, &bands);
    QTest::newRow("RLE8") << rle << bands;
    QImage colourBands;
    const QByteArray rle24 = rle24Bands(1300, 800, &colourBands);
    QTest::newRow("RLE24") << rle24 << colourBands;
    const QImage numberedPicture = numbered(900, 700);
    QTest::newRow("PNG named .bmp") << bitmaps::encoded(numberedPicture, "png") << numberedPicture;
    QTest::newRow("PNG inside a bitmap") << embedding(5, bitmaps::encoded(numberedPicture, "png"), 900, 700)
                                         << numberedPicture;
    // The toolkit decodes the area's part when opening, the whole for the view.
    const QByteArray jpeg = bitmaps::encoded(numberedPicture, "jpeg", 90);
    // JPEG loses detail, so the expected picture is the toolkit's decode of the very same stream
    // and not the numbered picture it was made from.
    QTest::newRow("JPEG inside a bitmap") << embedding(4, jpeg, 900, 700)
                                          << QImage::fromData(jpeg).convertToFormat(QImage::Format_ARGB32);
    QImage topDown = numbered(800, 600);
    // Flipping the picture before it is written bottom-up leaves its top row first in the file.
    // The height at offset 22 is then made negative, which declares that order; without the patch
    // the picture would show upside down.
    QByteArray topDownBytes = bitmaps::fromImage(topDown.mirrored());
    bitmaps::putLe32(topDownBytes, 22, quint32(-600));
    QTest::newRow("top-down rows") << topDownBytes << topDown;
}

// Streams, top-down rows and pictures that the toolkit decodes show the
// same pixels at every zoom.
void tst_PictureView::everyKindOfPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, picture);

    ViewedWindow viewed;
    // The End key below is sent to the window, which must be active for keys and shortcuts to work
    // as they do for a user.
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "kind.bmp", bytes)));
    QCOMPARE(viewDifference(viewed, picture), QString());
    // Goes to the fit, one step up from it, 100 % and finally 200 %, so the view is compared both
    // when it shrinks and when it grows.
    for (const char *action : {"actionAjuster", "actionZoomAvant", "actionTailleReelle", "actionZoomAvant"}) {
        viewed.action(action)->trigger();
        QVERIFY(viewed.settle());
        QCOMPARE(viewDifference(viewed, picture), QString());
    }
    // At 200 % all these pictures are larger than the area both ways, so End must move the view
    // along both axes, to the bottom right corner.
    QTest::keyClick(&viewed.window, Qt::Key_End);
    QVERIFY(viewed.settle());
    QVERIFY(viewed.scrolled().x() > 0 && viewed.scrolled().y() > 0);
    QCOMPARE(viewDifference(viewed, picture), QString());
}

void tst_PictureView::toolkitPictureDecodedOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QImage picture = numbered(1200, 900);
    QTest::newRow("PNG named .bmp") << bitmaps::encoded(picture, "png");
    QTest::newRow("PNG inside a bitmap") << embedding(5, bitmaps::encoded(picture, "png"), 1200, 900);
}

// A picture that the toolkit decodes whole when it is opened is not read
// again for the view, at any zoom or place.
void tst_PictureView::toolkitPictureDecodedOnce()
{
    QFETCH(QByteArray, bytes);
    if (bytesRead() < 0)
        QSKIP("this system does not count the bytes a process reads");

    const QString path = bitmaps::writeIn(m_dir, "decoded-once.bmp", bytes);
    ViewedWindow viewed;
    // A QVERIFY that fails in here returns from the lambda only: the failure is recorded, but the
    // test goes on to the check of the count.
    const qint64 read = bytesReadBy([&] {
        QVERIFY(viewed.open(path));
        for (const char *action : {"actionAjuster", "actionZoomAvant", "actionTailleReelle", "actionZoomAvant"}) {
            viewed.action(action)->trigger();
            QVERIFY(viewed.settle());
        }
        // At 200 % the far right is a part of the picture not yet shown, which must come from the
        // picture already decoded.
        viewed.bar(Qt::Horizontal)->setValue(viewed.bar(Qt::Horizontal)->maximum());
        QVERIFY(viewed.settle());
    });
    // A second decode would read the whole file again; the toolkit's probes
    // of its format read a few pages more, more of them in Qt 6.8.
    QVERIFY2(read >= bytes.size() && read < bytes.size() * 2,
             qPrintable(QString("%1 bytes read for a file of %2").arg(read).arg(bytes.size())));
}

void tst_PictureView::pan_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("key");
    QTest::addColumn<QPoint>("scrolled");

    // An arrow key moves 20 pixels. A wheel notch moves three lines of 20, so 60. The drag goes
    // from (200, 150) to (70, 105), which pulls the view on by 130 and 45.
    QTest::newRow("right arrow") << "key" << int(Qt::Key_Right) << QPoint(20, 0);
    QTest::newRow("down arrow") << "key" << int(Qt::Key_Down) << QPoint(0, 20);
    QTest::newRow("page down") << "key" << int(Qt::Key_PageDown) << QPoint(0, -1);
    QTest::newRow("end") << "key" << int(Qt::Key_End) << QPoint(-1, -1);
    QTest::newRow("wheel") << "wheel" << 0 << QPoint(0, 60);
    QTest::newRow("shift+wheel") << "shift+wheel" << 0 << QPoint(60, 0);
    QTest::newRow("drag") << "drag" << 0 << QPoint(130, 45);
    QTest::newRow("scroll bar") << "bar" << 0 << QPoint(250, 0);
}

// Every way of panning moves the view, which then shows the picture from
// there (-1: as far as the scroll bar goes, or a page).
void tst_PictureView::pan()
{
    QFETCH(QString, how);
    QFETCH(int, key);
    QFETCH(QPoint, scrolled);

    ViewedWindow viewed;
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QVERIFY(viewed.open(m_picturePath));
    QScrollBar *horizontal = viewed.bar(Qt::Horizontal);
    QScrollBar *vertical = viewed.bar(Qt::Vertical);

    if (how == "wheel" || how == "shift+wheel") {
        // The number of lines per notch is a user setting; it is fixed here so that 60 pixels hold
        // on any desktop.
        QApplication::setWheelScrollLines(3);
        viewed.wheel(QPoint(50, 50), QPoint(0, -120),
                     how == "wheel" ? Qt::NoModifier : Qt::ShiftModifier);
    } else if (how == "drag") {
        viewed.mouse(QEvent::MouseButtonPress, QPoint(200, 150), Qt::LeftButton);
        QCOMPARE(viewed.area()->cursor().shape(), Qt::ClosedHandCursor);
        // Two moves, of (80, 20) and (50, 25) pixels, so that a drag must add up its steps to
        // (130, 45) and not count just the last one.
        viewed.mouse(QEvent::MouseMove, QPoint(120, 130), Qt::LeftButton);
        viewed.mouse(QEvent::MouseMove, QPoint(70, 105), Qt::LeftButton);
        viewed.mouse(QEvent::MouseButtonRelease, QPoint(70, 105), Qt::LeftButton);
    } else if (how == "bar") {
        horizontal->setValue(250);
    } else {
        QTest::keyClick(&viewed.window, Qt::Key(key));
    }
    QVERIFY(viewed.settle());

    // Turns -1 into a real distance once the bars have their ranges: the maximum for End in both
    // directions, and the vertical page step for Page Down.
    const QPoint expected(scrolled.x() < 0 ? horizontal->maximum() : scrolled.x(),
                          scrolled.y() < 0 ? (key == Qt::Key_End ? vertical->maximum() : vertical->pageStep())
                                           : scrolled.y());
    QCOMPARE(viewed.scrolled(), expected);
    QCOMPARE(viewDifference(viewed, m_picture), QString());
    // The closed hand belongs to a drag in progress; after the release, or with any other way of
    // panning, it must not be there.
    QVERIFY(viewed.area()->cursor().shape() != Qt::ClosedHandCursor);

    QTest::keyClick(&viewed.window, Qt::Key_Home);
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.scrolled(), QPoint(0, 0));
    QCOMPARE(viewDifference(viewed, m_picture), QString());
}

// Ctrl+wheel zooms in and out about the cursor: the picture pixel under it
// stays under it.
void tst_PictureView::zoomAboutTheCursor()
{
    ViewedWindow viewed;
    QVERIFY(viewed.open(m_picturePath));
    viewed.bar(Qt::Horizontal)->setValue(300);
    viewed.bar(Qt::Vertical)->setValue(200);
    // With the bars at 300 and 200, the cursor at (123, 87) lies over the pixel (423, 287).
    const QPoint cursor(123, 87);
    viewed.mouse(QEvent::MouseMove, cursor);
    QVERIFY(viewed.settle());
    // Keeps the part of the readout before the first " : ", the position alone, because only that
    // is compared from step to step.
    const QString under = viewed.label("pixelLbl").section(" : ", 0, 0);
    QCOMPARE(under, QString("x=423 y=287"));
    QCOMPARE(viewed.view->zoom(), 1.0);

    // Two notches in and three out: 100, 200, 300, 200, 100 and 50 %. At 50 % and a ratio of 1, a
    // screen pixel's centre falls on an odd position, and 423 = 2 x 211 + 1, so the same pixel can
    // still be the one shown.
    for (const QPoint &angle : {QPoint(0, 120), QPoint(0, 120), QPoint(0, -120), QPoint(0, -120), QPoint(0, -120)}) {
        viewed.wheel(cursor, angle, Qt::ControlModifier);
        QVERIFY(viewed.settle());
        viewed.mouse(QEvent::MouseMove, cursor);
        QCOMPARE(viewed.label("pixelLbl").section(" : ", 0, 0), under);
        QCOMPARE(viewDifference(viewed, m_picture), QString());
    }
    QCOMPARE(viewed.view->zoom(), 0.5);
}

// The picture pixel whose colour numbered() gave.
static QPoint numberedPixel(QRgb colour)
{
    // Red and green hold the low eight bits of x and y; blue holds the high four of x, then those
    // of y. For (423, 287), or 0x1a7 and 0x11f, the colour is 0xa71f11: 0xa7 + 1 x 256 = 423 and
    // 0x1f + 1 x 256 = 287. Coordinates up to 4095 fit.
    return QPoint(qRed(colour) | (qBlue(colour) >> 4) << 8, qGreen(colour) | (qBlue(colour) & 15) << 8);
}

// Whether the device pixels of a line of the view, from `start` by `step`,
// show whole picture pixels at `zoom` and `ratio` device pixels a screen
// pixel: zoomed in, each picture pixel a run of zoom x ratio device pixels
// (but the runs that the view's edges cut); zoomed out, each screen pixel
// 1 / zoom picture pixels on from the last.
static QString wholePixelsDifference(const QImage &shown, const QPoint &start, const QPoint &step, double zoom,
                                     qreal ratio)
{
    const bool horizontal = step.x() != 0;
    const auto along = [horizontal](const QPoint &point) { return horizontal ? point.x() : point.y(); };
    const int length = horizontal ? shown.width() : shown.height();
    // Compares the first device pixel of each screen pixel with that of the one before. At 1/3
    // each must be 3 picture pixels on. The check needs a zoom of one over a whole number and a
    // whole device pixel ratio; the caller leaves out the fit for that reason.
    if (zoom < 1) {
        const int stride = int(ratio);
        for (int i = stride; i < length; i += stride) {
            const int moved = along(numberedPixel(shown.pixel(start + step * i)))
                              - along(numberedPixel(shown.pixel(start + step * (i - stride))));
            if (moved != qRound(1 / zoom))
                return QString("screen pixel %1 is %2 picture pixels on from the last").arg(i / stride).arg(moved);
        }
        return QString();
    }
    // Lengths of the stretches of equal colour along the line, the first pixel already counted.
    // Neighbouring picture pixels of a numbered picture differ, so a stretch is one picture pixel.
    QList<int> runs{1};
    for (int i = 1; i < length; ++i) {
        if (shown.pixel(start + step * i) == shown.pixel(start + step * (i - 1)))
            ++runs.last();
        else
            runs << 1;
    }
    const int square = qRound(zoom * ratio);
    // The first and the last run are passed over, as the view's edges may cut them. At 300 % and a
    // ratio of 1, runs of 2, 3, 3, 1 are right. With fewer than three runs there is nothing to
    // check.
    for (int i = 1; i < runs.size() - 1; ++i) {
        if (runs.at(i) != square)
            return QString("a picture pixel %1 device pixels long, expected %2").arg(runs.at(i)).arg(square);
    }
    return QString();
}

void tst_PictureView::zoomStepsKeepPixelsWhole_data()
{
    QTest::addColumn<bool>("wheel");

    QTest::newRow("menu") << false;
    QTest::newRow("Ctrl+wheel") << true;
}

// From the fit, the zoom steps walk up the ladder to 3200 % and back down
// to the fit: at every rung each picture pixel is a square of the same
// size, and each screen pixel zoomed out stands for as many picture pixels
// (at any device pixel ratio: run with QT_SCALE_FACTOR=2 too).
void tst_PictureView::zoomStepsKeepPixelsWhole()
{
    QFETCH(bool, wheel);

    ViewedWindow viewed;
    QVERIFY(viewed.open(m_picturePath));
    viewed.action("actionAjuster")->trigger();
    QVERIFY(viewed.settle());
    const double fit = viewed.view->zoom();
    // The expected steps start at 1/4, so the fit has to lie below it; for this picture in this
    // window it does.
    QVERIFY(fit < 0.25);

    const QList<double> rungs{1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    // The way down leaves out 32, where the way up ended, and adds the fit: 12 rungs and the fit,
    // again 13 steps. The whole walk should record 26 zooms.
    QList<double> down = rungs;
    std::reverse(down.begin(), down.end());
    down = down.mid(1) << fit;
    QList<double> reached;
    for (bool in : {true, false}) {
        for (int step = 0; step < rungs.size(); ++step) {
            const double before = viewed.view->zoom();
            if (wheel)
                viewed.wheel(QPoint(150, 100), QPoint(0, in ? 120 : -120), Qt::ControlModifier);
            else
                viewed.action(in ? "actionZoomAvant" : "actionZoomArriere")->trigger();
            QVERIFY(viewed.settle());
            const double zoom = viewed.view->zoom();
            // A step that changes nothing ends this direction only. The list of zooms reached then
            // comes out short, and the comparison at the end fails.
            if (zoom == before)
                break;
            reached << zoom;
            QCOMPARE(viewDifference(viewed, m_picture), QString());
            // One over the fit need not be a whole number, so the pixel runs are not checked
            // there; the view itself has been compared just above.
            if (zoom == fit)
                continue;
            const QImage shown = viewed.shown();
            const QString rung = QString("at %1 %: ").arg(zoom * 100);
            // The rung's name is put on both sides so that a failure tells the zoom as well as the
            // difference. One line across the middle and one down it are looked at.
            QCOMPARE(rung + wholePixelsDifference(shown, QPoint(0, shown.height() / 2), QPoint(1, 0), zoom,
                                                  viewed.ratio()), rung);
            QCOMPARE(rung + wholePixelsDifference(shown, QPoint(shown.width() / 2, 0), QPoint(0, 1), zoom,
                                                  viewed.ratio()), rung);
        }
    }
    QCOMPARE(reached, rungs + down);
}

void tst_PictureView::pixelUnderTheCursor_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("text");

    using bitmaps::Parts;
    // At (5, 3) the index is 5 x 7 + 3 x 3 = 44, whose colour is (44, 211, 132), or #2cd384. Its
    // byte is 1078 for the headers and palette, plus 6 stored rows of 20, plus 5: 1203.
    Parts palette;
    palette.width = 20;
    palette.height = 10;
    palette.bitsPerPixel = 8;
    for (int i = 0; i < 256; ++i)
        palette.palette << qRgb(i, 255 - i, i * 3 % 256);
    palette.pixels = bitmaps::packRows(20, 10, 8, [](int x, int y) { return quint64(x * 7 + y * 3); });
    QTest::newRow("palette") << bitmaps::assemble(palette) << QPoint(5, 3)
                             << "x=5 y=3 : indice 44 = #2cd384, octet 1203";

    // Without masks of its own, a 16-bit bitmap has five bits a channel: 0x7c1f is full red and
    // blue and no green. Row 9 of 11 is the second one stored, so the byte is 54 + 24 + 5 x 2 =
    // 88.
    Parts masked;
    masked.width = 12;
    masked.height = 11;
    masked.bitsPerPixel = 16;
    masked.pixels = bitmaps::packRows(12, 11, 16, [](int x, int y) { return x == 5 && y == 9 ? 0x7c1fu : 0x0421u; });
    QTest::newRow("masked, 5-5-5") << bitmaps::assemble(masked) << QPoint(5, 9)
                                   << "x=5 y=9 : 0x7c1f = #ff00ff, octet 88";

    QImage colours(6, 4, QImage::Format_RGB32);
    colours.fill(Qt::white);
    // Six pixels take 18 bytes, padded to 20. Row 1 of 4 is the third one stored, so the pixel's
    // first byte is 54 + 40 + 2 x 3 = 100.
    colours.setPixel(2, 1, 0x3a7bd5);
    QTest::newRow("24 bits") << bitmaps::fromImage(colours) << QPoint(2, 1)
                             << "x=2 y=1 : 0x3a7bd5 = #3a7bd5, octet 100";
    QByteArray cut = bitmaps::fromImage(colours);
    // The file shrinks from 134 bytes to 104, while the top row, stored last, would start at 114.
    // None of it is left, so its pixels have no value to report.
    cut.chop(30);
    QTest::newRow("24 bits, the top row cut off") << cut << QPoint(2, 0) << "x=2 y=0 : non défini";

    Parts rle;
    rle.width = 10;
    rle.height = 4;
    rle.bitsPerPixel = 8;
    rle.compression = 1;
    rle.palette = palette.palette;
    bitmaps::RunLengths stream(8);
    for (int row = 0; row < 4; ++row) {
        // The last row stored is the top one. Two pixels of index 7 are followed by a jump of 5
        // and three pixels of index 9, so x = 2 to 6 is never written: (4, 0) is undefined and (8,
        // 0) has index 9.
        if (row == 3) {
            stream.run(2, 7);
            stream.delta(5, 0);
            stream.run(3, 9);
        } else {
            stream.run(10, quint32(row + 1));
        }
        stream.endOfLine();
    }
    stream.endOfBitmap();
    rle.pixels = stream.bytes();
    const QByteArray rleBytes = bitmaps::assemble(rle);
    QTest::newRow("RLE8") << rleBytes << QPoint(8, 0) << "x=8 y=0 : indice 9 = #09f61b";
    QTest::newRow("RLE8, skipped by a delta") << rleBytes << QPoint(4, 0) << "x=4 y=0 : non défini";
    QTest::newRow("RLE8, bottom row") << rleBytes << QPoint(0, 3) << "x=0 y=3 : indice 1 = #01fe03";
}

// The status bar names the pixel under the cursor, what the file stores
// there and the colour shown, at any zoom; nothing off the picture.
void tst_PictureView::pixelUnderTheCursor()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, pixel);
    QFETCH(QString, text);

    ViewedWindow viewed;
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "probe.bmp", bytes)));
    QCOMPARE(viewed.label("pixelLbl"), QString());
    // At 100 % and without scrolling, a position in the area is the picture pixel itself.
    viewed.mouse(QEvent::MouseMove, pixel);
    QCOMPARE(viewed.label("pixelLbl"), text);

    viewed.action("actionAjuster")->trigger();
    QVERIFY(viewed.settle());
    const double zoom = viewed.view->zoom();
    QVERIFY(zoom > 1);
    // Aims at the middle of the magnified pixel. Its corner could fall on the neighbour once the
    // product is cut to a whole number.
    viewed.mouse(QEvent::MouseMove, QPoint(int((pixel.x() + 0.5) * zoom), int((pixel.y() + 0.5) * zoom)));
    QCOMPARE(viewed.label("pixelLbl"), text);

    // The fit keeps the picture's proportions and so leaves one direction unfilled: 20 x 10
    // enlarged to a width of 401 is only about 200 high, and y = 230 lies below it.
    viewed.mouse(QEvent::MouseMove, QPoint(390, 230));
    QCOMPARE(viewed.label("pixelLbl"), QString());
    viewed.mouse(QEvent::MouseMove, QPoint(0, 0));
    QVERIFY(!viewed.label("pixelLbl").isEmpty());
    // Coming right after a readout that is not empty, the leave event has something to clear.
    QEvent leave(QEvent::Leave);
    viewed.send(&leave);
    QCOMPARE(viewed.label("pixelLbl"), QString());
}

void tst_PictureView::readoutSaysWhereThePixelLies_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");

    // 13 x 5 pixels, a gap of 6 bytes before the rows; the pixel (5, 1).
    QTest::newRow("1 bit, bottom-up") << 1 << 5 << "x=5 y=1 : indice 0 = #000000, octet 80 (bit 2)";
    // Two palette entries and the gap put the rows at 14 + 40 + 8 + 6 = 68, four bytes each. Row 1
    // is at 72 when stored top-down and at 80 as the fourth row stored. Pixel 5 is bit 2 of its
    // first byte, as the leftmost pixel takes bit 7.
    QTest::newRow("1 bit, top-down") << 1 << -5 << "x=5 y=1 : indice 0 = #000000, octet 72 (bit 2)";
    QTest::newRow("2 bits, bottom-up") << 2 << 5 << "x=5 y=1 : indice 2 = #020202, octet 89 (bits 4-5)";
    // Sixteen entries put the rows at 124, eight bytes each. Stored bottom-up, row 1 starts at
    // 148; pixel 5 is the second of the pair in byte 150, so it takes the low bits.
    QTest::newRow("4 bits, bottom-up") << 4 << 5 << "x=5 y=1 : indice 6 = #060606, octet 150 (bits 0-3)";
    QTest::newRow("4 bits, top-down") << 4 << -5 << "x=5 y=1 : indice 6 = #060606, octet 134 (bits 0-3)";
    QTest::newRow("8 bits, bottom-up") << 8 << 5 << "x=5 y=1 : indice 6 = #060606, octet 1137";
    QTest::newRow("8 bits, top-down") << 8 << -5 << "x=5 y=1 : indice 6 = #060606, octet 1105";
    // There is no palette here, so the rows start at 60. Each takes 39 bytes padded to 40, and the
    // pixel's first byte is 60 + 3 x 40 + 5 x 3 = 195.
    QTest::newRow("24 bits, bottom-up") << 24 << 5 << "x=5 y=1 : 0x000006 = #000006, octet 195";
    QTest::newRow("24 bits, top-down") << 24 << -5 << "x=5 y=1 : 0x000006 = #000006, octet 115";
}

// The readout of uncompressed rows ends with the offset of the byte that
// holds the pixel, its first byte above 8 bits, and below 8 bits which of
// its bits; the rows stored bottom-up or top-down.
void tst_PictureView::readoutSaysWhereThePixelLies()
{
    QFETCH(int, bits);
    QFETCH(int, height);
    QFETCH(QString, text);

    bitmaps::Parts parts;
    parts.width = 13;
    parts.height = height;
    parts.bitsPerPixel = bits;
    if (bits <= 8) {
        // One entry for each possible index: black and white at 1 bit, otherwise a grey equal to
        // the index, so that the colour in the readout shows the index again.
        for (int i = 0; i < 1 << bits; ++i)
            parts.palette << (bits == 1 ? qRgb(i * 255, i * 255, i * 255) : qRgb(i, i, i));
    }
    parts.gap = 6;
    // The value is x + y, cut to what the depth can hold: 6 at (5, 1) becomes 0 at 1 bit and 2 at
    // 2 bits. The signed height goes along because it sets the order of the rows.
    parts.pixels = bitmaps::packRows(13, height, bits,
                                     [bits](int x, int y) { return quint64(x + y) % (1u << std::min(bits, 8)); });
    ViewedWindow viewed;
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "place.bmp", bitmaps::assemble(parts))));
    viewed.mouse(QEvent::MouseMove, QPoint(5, 1));
    QCOMPARE(viewed.label("pixelLbl"), text);

    // The same pixel seen larger.
    viewed.action("actionAjuster")->trigger();
    QVERIFY(viewed.settle());
    const double zoom = viewed.view->zoom();
    viewed.mouse(QEvent::MouseMove, QPoint(int(5.5 * zoom), int(1.5 * zoom)));
    QCOMPARE(viewed.label("pixelLbl"), text);
}

// An 8-bit bitmap whose index at (x, y) is (x + 7y) % 97, each index a
// colour of its own, its rows padded with 0xab: an index that no pixel has.
static QByteArray indexedGrid(int width, int height)
{
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = 8;
    for (int i = 0; i < 256; ++i)
        parts.palette << qRgb(i, 255 - i, i * 3 % 256);
    const int rows = std::abs(height);
    const int stride = (width + 3) / 4 * 4;
    // Everything starts as padding and the pixels are written over it. Indices stay below 97, so
    // 0xab, or 171, can come only from beyond a row's end: a width of 2001 has three such bytes in
    // its 2004.
    parts.pixels = QByteArray(stride * rows, '\xab');
    for (int r = 0; r < rows; ++r) {
        // Stored row r is picture row r when the height is negative, and counts from the bottom
        // otherwise.
        const int y = height < 0 ? r : rows - 1 - r;
        for (int x = 0; x < width; ++x)
            parts.pixels[r * stride + x] = char((x + 7 * y) % 97);
    }
    return bitmaps::assemble(parts);
}

void tst_PictureView::readoutNamesThePixelShown_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("topDown");
    QTest::addColumn<QStringList>("actions");

    // At 50 % the picture measures 1000.5 x 1.5 pixels, so its last column and row are covered
    // only in part.
    QTest::newRow("50 %, bottom-right corner") << QSize(2001, 3) << false << QStringList{"actionZoomArriere"};
    QTest::newRow("fit") << QSize(1003, 601) << false << QStringList{"actionAjuster"};
    QTest::newRow("25 %, top-down, bottom-right corner")
        << QSize(2003, 1203) << true << QStringList{"actionZoomArriere", "actionZoomArriere"};
    QTest::newRow("100 %") << QSize(301, 151) << false << QStringList();
}

// Where the zoomed picture ends partway through a device pixel (below
// 100 %, or at a device pixel ratio of 1.5), the readout of the screen
// pixels along its right and bottom edges names the picture pixel that they
// show, never one past the picture, and what the file stores for it. Off
// the picture it says nothing.
void tst_PictureView::readoutNamesThePixelShown()
{
    QFETCH(QSize, size);
    QFETCH(bool, topDown);
    QFETCH(QStringList, actions);

    const QByteArray bytes = indexedGrid(size.width(), topDown ? -size.height() : size.height());
    ViewedWindow viewed;
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "grid.bmp", bytes)));
    for (const QString &action : actions) {
        viewed.action(qPrintable(action))->trigger();
        QVERIFY(viewed.settle());
    }
    // Scrolls to the bottom right corner, where a picture larger than the area has the edges that
    // this test is about.
    QTest::keyClick(&viewed.window, Qt::Key_End);
    QVERIFY(viewed.settle());

    const qreal ratio = viewed.ratio();
    const double scale = viewed.view->zoom() * ratio;
    // From here on positions are in device pixels, counted from the zoomed picture's top-left
    // corner.
    const QPoint offset(qRound(viewed.scrolled().x() * ratio), qRound(viewed.scrolled().y() * ratio));
    // A device pixel covered in part still counts, so 1000.5 becomes 1001. The small amount taken
    // off keeps a product that rounding left just above a whole number from gaining a pixel.
    const QSize content(int(std::ceil(size.width() * scale - 1e-6)), int(std::ceil(size.height() * scale - 1e-6)));
    // The bars lie over the area, so what is behind them is not seen. QRect's right and bottom are
    // the last pixels inside, hence the 1 taken off.
    QRect visible = viewed.area()->rect() & viewed.window.centralWidget()->rect();
    if (viewed.bar(Qt::Vertical)->isVisible())
        visible.setRight(std::min(visible.right(), viewed.bar(Qt::Vertical)->x() - 1));
    if (viewed.bar(Qt::Horizontal)->isVisible())
        visible.setBottom(std::min(visible.bottom(), viewed.bar(Qt::Horizontal)->y() - 1));
    const QImage shown = viewed.shown();
    const std::function<QRgb(quint64)> colour = bitmaps::colourRule(bytes);

    // The last cursor positions over the picture, and one past them.
    const int lastX = int((content.width() - 1 - offset.x()) / ratio);
    const int lastY = int((content.height() - 1 - offset.y()) / ratio);
    QVector<QPoint> cursors;
    for (int x = 0; x < viewed.area()->width(); ++x)
        cursors << QPoint(x, lastY) << QPoint(x, lastY + 1);
    for (int y = 0; y < viewed.area()->height(); ++y)
        cursors << QPoint(lastX, y) << QPoint(lastX + 1, y);
    int named = 0;
    for (const QPoint &cursor : std::as_const(cursors)) {
        viewed.mouse(QEvent::MouseMove, cursor);
        const QPoint device = offset + QPoint(int(cursor.x() * ratio), int(cursor.y() * ratio));
        QString expected;
        // Elsewhere the expected text stays empty, which is what the readout must then be.
        if (visible.contains(cursor) && device.x() < content.width() && device.y() < content.height()) {
            // The picture pixel under the device pixel's centre, held inside the picture. For a
            // width of 2001 at 50 %, device pixel 1000 has its centre at 1000.5 / 0.5 = 2001, one
            // past the last pixel, and shows pixel 2000.
            const int x = std::min(size.width() - 1, int(std::floor((device.x() + 0.5) / scale)));
            const int y = std::min(size.height() - 1, int(std::floor((device.y() + 0.5) / scale)));
            const int index = (x + 7 * y) % 97;
            // The rows start after the headers and 256 palette entries.
            const int storedRow = topDown ? y : size.height() - 1 - y;
            const qint64 byte = 14 + 40 + 1024 + qint64(storedRow) * ((size.width() + 3) / 4 * 4) + x;
            expected = QString("x=%1 y=%2 : indice %3 = #%4, octet %5").arg(x).arg(y).arg(index)
                           .arg(colour(quint64(index)) & 0xffffff, 6, 16, QChar('0')).arg(byte);
            // The readout must agree with the screen: the drawn pixel has the colour of the index
            // that is expected in the text.
            QCOMPARE(bitmaps::hexColour(shown.pixel(device - offset)), bitmaps::hexColour(colour(quint64(index))));
            ++named;
        }
        QVERIFY2(viewed.label("pixelLbl") == expected,
                 qPrintable(QString("cursor at %1, %2: \"%3\", expected \"%4\"")
                                .arg(cursor.x()).arg(cursor.y()).arg(viewed.label("pixelLbl"), expected)));
    }
    // Without this the test could pass with no cursor position over the picture, having compared
    // only empty texts.
    QVERIFY(named > 0);
}

void tst_PictureView::readoutColourOfTransparentPixels_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("texts");

    // 600 x 2 pixels, opaque but for two at (380, 0) and (381, 0): a green
    // fully transparent, and a colour with an alpha of 92.
    auto value = [](int x, int y) -> quint64 {
        if (y == 0 && x == 380)
            return 0x0000ff00;
        if (y == 0 && x == 381)
            return 0x5ca59100;
        // All the other pixels are opaque and vary with x and y, so a readout from the wrong place
        // would not go unnoticed.
        return 0xff000000 | quint64(x * 40503 + y * 977) % 0xffffff;
    };
    bitmaps::Parts alpha;
    alpha.infoHeaderSize = 108;
    alpha.width = 600;
    alpha.height = 2;
    alpha.bitsPerPixel = 32;
    alpha.compression = 3;
    alpha.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    alpha.pixels = bitmaps::packRows(600, 2, 32, value);
    // The pixels start at 14 + 108 = 122, and row 0 is the second one stored: 122 + 2400 + 380 x 4
    // = 4042, with the next pixel four bytes on.
    QTest::newRow("alpha mask") << bitmaps::assemble(alpha)
                                << QStringList{"x=380 y=0 : 0x0000ff00 = #00ff00 (alpha 0), octet 4042",
                                               "x=381 y=0 : 0x5ca59100 = #a59100 (alpha 92), octet 4046"};

    // This format keeps colour and alpha apart. A premultiplied one would lose the green of the
    // fully transparent pixel before it was even written.
    QImage picture(600, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 600; ++x)
            picture.setPixel(x, y, QRgb(value(x, y)));
    }
    QTest::newRow("PNG named .bmp") << bitmaps::encoded(picture, "png")
                                    << QStringList{"x=380 y=0 : #00ff00 (alpha 0)", "x=381 y=0 : #a59100 (alpha 92)"};
}

// The readout gives the colour of a pixel that is not opaque as the colour
// rules define it, alpha apart, and the area draws it with its alpha: right
// after the open, in the part kept by a pan and in a view read anew.
void tst_PictureView::readoutColourOfTransparentPixels()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, texts);

    ViewedWindow viewed;
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "alpha.bmp", bytes)));
    const QVector<QRgb> colours{0x0000ff00, 0x5ca59100};

    // The readout and the drawing are checked separately. Premultiplied, a green with alpha 0
    // becomes all zeros, so the drawn pixel no longer holds the colour that the readout has to
    // name.
    auto check = [&](const char *when) {
        const QPoint scrolled = viewed.scrolled();
        const QImage drawn = shownPixmap(viewed.image()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 2; ++i) {
            // Where the pixel lies in the area now: 380 before the pan, and 360 at 100 % once the
            // view has moved by 20.
            const QPoint at(int((380 + i + 0.5) * viewed.view->zoom()) - scrolled.x(), 0);
            viewed.mouse(QEvent::MouseMove, at);
            QVERIFY2(viewed.label("pixelLbl") == texts.at(i), qPrintable(when + (": " + viewed.label("pixelLbl"))));
            const QPoint device(int(at.x() * viewed.ratio()), int(at.y() * viewed.ratio()));
            QCOMPARE(bitmaps::hexColour(drawn.pixel(device)), bitmaps::hexColour(qPremultiply(colours.at(i))));
        }
    };
    check("after the open");
    QTest::keyClick(&viewed.window, Qt::Key_Right);
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.scrolled(), QPoint(20, 0));
    check("after a pan");
    // Going to the fit and back replaces the view twice, so what is checked last was not carried
    // over from the pan.
    viewed.action("actionAjuster")->trigger();
    QVERIFY(viewed.settle());
    viewed.action("actionTailleReelle")->trigger();
    QVERIFY(viewed.settle());
    check("after fit and 100 %");
}

void tst_PictureView::readoutColourOfCorpusPictures_data()
{
    QTest::addColumn<QString>("name");

    for (const char *name : {"q/rgba16-1924.bmp", "q/rgba16-4444.bmp", "q/rgba16-5551.bmp", "q/rgba32-1.bmp",
                             "q/rgba32-1010102.bmp", "q/rgba32-2.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp",
                             "q/rgba32abf.bmp", "q/rgba32h56.bmp", "q/rgba64.bmp"})
        QTest::newRow(name) << QString(name);
}

// The corpus's pictures with alpha: at every pixel the readout's colour is
// the one its stored value stands for, and the area draws it.
void tst_PictureView::readoutColourOfCorpusPictures()
{
    QFETCH(QString, name);

    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    if (corpus.isEmpty())
        QSKIP("TAVREL_BMP_CORPUS is not set; point it at the BMP Suite folder to run these tests");
    QFile file(QDir(corpus).filePath(name));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    // The expected colours come from the file's own header through the rule, and not from a decode
    // of the picture.
    const std::function<QRgb(quint64)> colour = bitmaps::colourRule(file.readAll());

    ViewedWindow viewed;
    QVERIFY(viewed.open(file.fileName()));
    const QImage drawn = shownPixmap(viewed.image()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRegularExpression readout(
        "^x=(\\d+) y=(\\d+) : 0x([0-9a-f]+) = #([0-9a-f]{6})(?: \\(alpha (\\d+)\\))?, octet \\d+$");
    // The bounds are the pixmap's, in device pixels, and serve as cursor positions too; the two
    // agree at a device pixel ratio of 1.
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            viewed.mouse(QEvent::MouseMove, QPoint(x, y));
            const QString text = viewed.label("pixelLbl");
            const QRegularExpressionMatch match = readout.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            QCOMPARE(match.captured(1).toInt(), x);
            QCOMPARE(match.captured(2).toInt(), y);
            const QRgb rule = colour(match.captured(3).toULongLong(nullptr, 16));
            // The readout mentions alpha only for a pixel that is not opaque, so a missing group
            // stands for 255.
            const int alpha = match.captured(5).isEmpty() ? 255 : match.captured(5).toInt();
            const QRgb read = QRgb(alpha) << 24 | match.captured(4).toUInt(nullptr, 16);
            QVERIFY2(read == rule, qPrintable(text + ", expected " + bitmaps::hexColour(rule)));
            QCOMPARE(bitmaps::hexColour(drawn.pixel(x, y)), bitmaps::hexColour(qPremultiply(rule)));
        }
    }
}

void tst_PictureView::readoutSeenWhole_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<QString>("text");

    bitmaps::Parts wide;
    wide.width = 20000;
    wide.height = 30;
    wide.bitsPerPixel = 64;
    // Eight bytes a pixel make rows of 160,000 bytes. The pixel (289, 15) is in the fifteenth row
    // stored: 54 + 14 x 160,000 + 289 x 8 = 2,242,366. In row 29, the first one stored, x = 3 is
    // at 78.
    wide.pixels = bitmaps::packRows(20000, 30, 64, [](int, int) { return Q_UINT64_C(0x105f0ebb106807e7); });
    const QByteArray wideBytes = bitmaps::assemble(wide);
    QImage colours(6, 4, QImage::Format_RGB32);
    colours.fill(0x3a7bd5);
    const QByteArray smallBytes = bitmaps::fromImage(colours);

    for (const QSize &size : {QSize(400, 300), QSize(700, 400), QSize(1100, 500), QSize(1900, 1000)}) {
        const QByteArray name = QByteArray::number(size.width()) + "x" + QByteArray::number(size.height());
        QTest::newRow(name + ", 64 bits, top") << size << wideBytes << QPoint(289, 15)
                                                 << "x=289 y=15 : 0x105f0ebb106807e7 = #b5be88 (alpha 130), octet 2242366";
        QTest::newRow(name + ", 64 bits, bottom") << size << wideBytes << QPoint(3, 29)
                                                    << "x=3 y=29 : 0x105f0ebb106807e7 = #b5be88 (alpha 130), octet 78";
        QTest::newRow(name + ", 24 bits") << size << smallBytes << QPoint(5, 3)
                                            << "x=5 y=3 : 0x3a7bd5 = #3a7bd5, octet 69";
    }
}

// The readout, the zoom and the place are seen whole, in a panel inside the
// part of the area that is seen, away from the cursor, at every window size
// and with the longest readouts; the picture does not move when they come,
// and the status bar keeps the three header texts alone.
void tst_PictureView::readoutSeenWhole()
{
    QFETCH(QSize, windowSize);
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, cursor);
    QFETCH(QString, text);

    FileCommandsWindow viewed;
    viewed.window.resize(windowSize);
    QTRY_COMPARE(viewed.window.size(), windowSize);
    // Alone in its folder.
    QVERIFY(QDir(m_dir.path()).mkpath("seen"));
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "seen/seen.bmp", bytes)));
    // Taken before the cursor enters, so that the appearing readout can be shown to move or redraw
    // nothing in the picture.
    const QImage before = viewed.shown();
    const QRect areaBefore = viewed.area()->geometry();
    const QPoint scrolledBefore = viewed.scrolled();
    viewed.mouse(QEvent::MouseMove, cursor);
    QCOMPARE(viewed.label("pixelLbl"), text);
    // Lets pending layout and paint events run; a shift that they cause would otherwise come after
    // the comparisons.
    QCoreApplication::processEvents();
    QCOMPARE(viewed.area()->geometry(), areaBefore);
    QCOMPARE(viewed.scrolled(), scrolledBefore);
    QVERIFY(viewed.shown() == before);
    QCOMPARE(statusTexts(viewed.window).size(), 3);

    QWidget *central = viewed.window.centralWidget();
    // The part of the area that is really seen: inside the central widget and short of the scroll
    // bars that lie over it.
    QRect room = viewed.area()->geometry() & central->rect();
    if (viewed.bar(Qt::Vertical)->isVisible())
        room.setRight(viewed.bar(Qt::Vertical)->x() - 1);
    if (viewed.bar(Qt::Horizontal)->isVisible())
        room.setBottom(viewed.bar(Qt::Horizontal)->y() - 1);
    const QPoint cursorInCentral = viewed.area()->mapTo(central, cursor);
    for (const char *name : {"pixelLbl", "zoomLbl", "placeLbl"}) {
        QLabel *label = viewed.labelNamed(name);
        QVERIFY2(label->isVisible(), name);
        const QRect rect(label->mapTo(central, QPoint(0, 0)), label->size());
        QVERIFY2(room.contains(rect), name);
        QVERIFY2(!rect.contains(cursorInCentral), name);
        const QRect contents = label->contentsRect();
        // Measures the text wrapped at the label's width, with a height large enough not to limit
        // it. If the result exceeds the contents, some of the text is cut off on screen.
        const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, contents.width(), 100000),
                                                               Qt::AlignLeft | Qt::TextWordWrap, label->text());
        QVERIFY2(needed.width() <= contents.width() && needed.height() <= contents.height(), name);
    }
    // The place counts the pictures of the folder, so it depends on this file being the only one
    // in its own.
    QCOMPARE(viewed.label("placeLbl"), QString("1 / 1"));

    QEvent leave(QEvent::Leave);
    viewed.send(&leave);
    // When the cursor leaves, the readout goes but the zoom stays, and the picture still looks as
    // it did before.
    QVERIFY(!viewed.labelNamed("pixelLbl")->isVisible());
    QVERIFY(viewed.labelNamed("zoomLbl")->isVisible());
    QVERIFY(viewed.shown() == before);
}

// A long stream: the area's cursor is busy while a view of it is read,
// and the window keeps answering.
void tst_PictureView::busyUntilTheViewIsComplete()
{
    bitmaps::Form form;
    form.width = 3000;
    form.height = 3000;
    form.bitsPerPixel = 8;
    form.compression = 1;
    const QString path = bitmaps::writeIn(m_dir, "long-stream.bmp", bitmaps::crafted(form));

    ViewedWindow viewed;
    QVERIFY(viewed.open(path));
    QVERIFY(viewed.area()->cursor().shape() != Qt::BusyCursor);
    viewed.action("actionAjuster")->trigger();
    // Checked straight after the trigger, before the event loop runs again: the reading goes on
    // elsewhere, and its result cannot have been taken in yet.
    QVERIFY(viewed.view->isBusy());
    QCOMPARE(viewed.area()->cursor().shape(), Qt::BusyCursor);
    QElapsedTimer answering;
    answering.start();
    // Gives the event loop one short turn. If the reading held up the GUI thread, this turn would
    // last as long as the reading.
    QTest::qWait(1);
    QVERIFY(answering.elapsed() < 1000);
    QVERIFY(viewed.settle());
    QVERIFY(viewed.area()->cursor().shape() != Qt::BusyCursor);
}

// An open while a view is being read: only the new file's view comes.
void tst_PictureView::newOpenSupersedesReading()
{
    bitmaps::Form form;
    form.width = 3000;
    form.height = 3000;
    form.bitsPerPixel = 8;
    form.compression = 1;
    const QString stream = bitmaps::writeIn(m_dir, "superseded.bmp", bitmaps::crafted(form));

    ViewedWindow viewed;
    QVERIFY(viewed.window.loadFile(stream));
    viewed.action("actionAjuster")->trigger();
    // Confirms that a reading is under way; without one, the next open would have nothing to
    // supersede.
    QVERIFY(viewed.view->isBusy());
    QVERIFY(viewed.open(m_picturePath));
    // Leaves time for a late result of the first file to arrive. If it were accepted, the zoom or
    // the pixels checked next would be wrong.
    QTest::qWait(50);
    QCOMPARE(viewed.view->zoom(), 1.0);
    QCOMPARE(viewDifference(viewed, m_picture), QString());
}

// The next picture of the same size as the last: what stays in view as it
// pans is its own.
void tst_PictureView::panAfterAPictureOfTheSameSize()
{
    ViewedWindow viewed;
    QVERIFY(viewed.open(m_picturePath));
    QImage inverted = m_picture;
    // Inverting turns each channel value v into 255 - v, which is never v again, so a single pixel
    // left from the first picture would differ from the expected one.
    inverted.invertPixels();
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "inverted.bmp", bitmaps::fromImage(inverted))));
    // A pan shorter than the area: most of the view, 396 x 234 pixels, was already in sight and
    // could be kept from before. That is the part in which the old picture might linger.
    viewed.bar(Qt::Horizontal)->setValue(5);
    viewed.bar(Qt::Vertical)->setValue(7);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, inverted), QString());
}

void tst_PictureView::changedFileSaysSo_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("truncated") << "truncate";
    QTest::newRow("rewritten, same size") << "rewrite";
}

// A file changed while shown is not read again: the area says so.
void tst_PictureView::changedFileSaysSo()
{
    QFETCH(QString, change);

    const QString path = bitmaps::writeIn(m_dir, "changing.bmp", bitmaps::fromImage(m_picture));
    ViewedWindow viewed;
    QVERIFY(viewed.open(path));
    QFile file(path);
    if (change == "truncate") {
        QVERIFY(file.resize(5000));
    } else {
        // The rewrite leaves the size as it was; the wait lets the file's modification time move
        // on from the one it had at the open.
        QTest::qWait(20);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(100000);
        file.write(QByteArray(1000, '\x55'));
        file.close();
    }
    // Moves the view by more than the area's 241 rows, so that nothing in sight can be kept and
    // new rows are needed from the changed file.
    viewed.bar(Qt::Vertical)->setValue(300);
    QVERIFY(viewed.settle());
    // The message takes the picture's place: the old pixels must be gone, and the zoom is disabled
    // as it is before any open.
    QVERIFY(shownPixmap(viewed.image()).isNull());
    QCOMPARE(viewed.image()->text(),
             QString("Le fichier a changé depuis son ouverture : ouvrez-le de nouveau pour le voir tel qu'il est."));
    QVERIFY(!viewed.action("actionZoomAvant")->isEnabled());
}

void tst_PictureView::pictureAfterOneThatCannotBeShown_data()
{
    QTest::addColumn<QString>("reason");

    QTest::newRow("damaged file") << "damaged";
    QTest::newRow("file changed while shown") << "changed";
}

// After the area has said why it shows no picture, the next picture shows:
// on screen, not only in the label's pixmap.
void tst_PictureView::pictureAfterOneThatCannotBeShown()
{
    QFETCH(QString, reason);

    ViewedWindow viewed;
    if (reason == "damaged") {
        bitmaps::Form form;
        form.width = 64;
        form.height = 32;
        form.bitsPerPixel = 8;
        QByteArray cut = bitmaps::crafted(form);
        // Keeps both headers and the 256 palette entries, 1,078 bytes in all, and no pixel: the
        // file opens with its size known, but there is nothing to show.
        cut.truncate(14 + 40 + 256 * 4);
        QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "cut.bmp", cut)));
        QCOMPARE(viewed.image()->text(), QString("Image illisible : ses données sont abîmées ou incomplètes."));
    } else {
        const QString path = bitmaps::writeIn(m_dir, "changing.bmp", bitmaps::fromImage(m_picture));
        QVERIFY(viewed.open(path));
        QFile file(path);
        QVERIFY(file.resize(5000));
        viewed.bar(Qt::Vertical)->setValue(300);
        QVERIFY(viewed.settle());
        QVERIFY(viewed.image()->text().startsWith("Le fichier a changé"));
    }

    // Smaller than the area, and of a size unlike that of the message, so the label has to take
    // the picture's own geometry again.
    const QImage picture = numbered(64, 32);
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "plain.bmp", bitmaps::fromImage(picture))));
    QCOMPARE(statusTexts(viewed.window).mid(0, 2), (QStringList{"Largeur=64 pixels", "Hauteur=32 pixels"}));
    QCoreApplication::processEvents();
    QCOMPARE(viewed.image()->geometry(), QRect(0, 0, 64, 32));
    // grab() renders the area with the widgets in it, so a label that holds the right pixmap but
    // is hidden or misplaced fails here.
    const QImage screen = viewed.area()->grab(QRect(0, 0, 64, 32)).toImage();
    QCOMPARE(bitmaps::firstDifference(screen, expectedView(picture, viewed.ratio(), QPoint(0, 0), screen.size()), 0),
             QString());
}

void tst_PictureView::fitLeavesNoScrollBar_data()
{
    QTest::addColumn<QSize>("size");

    // Half of 482 is 241, so at 50 % the picture fills the area's height exactly, with no pixel to
    // spare; 802 and 1203 come to 401 in the same way, at 1/2 and 1/3.
    QTest::newRow("twice the area's height") << QSize(100, 482);
    QTest::newRow("twice the area's width") << QSize(802, 100);
    QTest::newRow("the area's height") << QSize(100, 241);
    QTest::newRow("the area's size") << QSize(401, 241);
    QTest::newRow("three times the area's width") << QSize(1203, 100);
    // At 200 % this is 100 x 240, one row short of the area's height.
    QTest::newRow("at 200 %, one pixel to spare") << QSize(50, 120);
}

// "Ajuster à la fenêtre" shows the whole picture without scroll bars, at
// any device pixel ratio.
void tst_PictureView::fitLeavesNoScrollBar()
{
    QFETCH(QSize, size);

    const QImage picture = numbered(size.width(), size.height());
    ViewedWindow viewed;
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "fit.bmp", bitmaps::fromImage(picture))));
    viewed.action("actionAjuster")->trigger();
    QVERIFY(viewed.settle());
    QVERIFY(!viewed.bar(Qt::Horizontal)->isVisible());
    QVERIFY(!viewed.bar(Qt::Vertical)->isVisible());
    QCOMPARE(viewed.scrolled(), QPoint(0, 0));
    QCOMPARE(viewDifference(viewed, picture), QString());
    // The shown part must be the whole zoomed picture, in device pixels and rounded up: a last
    // pixel covered only in part still belongs to it.
    const double scale = viewed.view->zoom() * viewed.ratio();
    QCOMPARE(viewed.shown().size(),
             QSize(int(std::ceil(size.width() * scale - 1e-6)), int(std::ceil(size.height() * scale - 1e-6))));
}

QTEST_MAIN(tst_PictureView)
#include "tst_pictureview.moc"
