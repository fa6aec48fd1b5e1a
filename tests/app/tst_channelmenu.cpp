/*
 * Checks the menu that shows one channel of the picture in view as grey levels, for a picture
 * alone and for the views of a comparison. initTestCase() writes two 32-bit bitmaps that differ in
 * alpha alone, at one pixel, so the view of their difference has a known answer. channels() opens
 * the first, compares it with the second when its row asks, picks the view and then the channel,
 * and holds the result against an image computed from the same colour functions.
 */
#include "bitmaps.h"
#include "channelmenu.h"
#include "comparison.h"
#include "viewedwindow.h"

#include <QActionGroup>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// "Affichage > Canaux": one channel of the picture at a time, as grey
// levels, of whatever the view shows.
class tst_ChannelMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menu();
    void channels_data();
    void channels();

private:
    QTemporaryDir m_dir;
    QString m_pathA;
    QString m_pathB;
};

namespace {

const int width = 120;
const int height = 90;

// Every channel of its own, alpha too; B has another alpha at one pixel.
QRgb colourA(int x, int y)
{
    // No channel wraps within 120 by 90 pixels: red ends at 238, green at 188, blue at 208, and
    // alpha falls from 255 to 136.
    return qRgba(x * 2, y * 2 + 10, (x + y) & 0xff, 255 - x);
}

QRgb colourB(int x, int y)
{
    // At (7, 9) A has alpha 248 and B has 32, with the same red, green and blue.
    return x == 7 && y == 9 ? (colourA(x, y) & 0xffffff) | 0x20000000 : colourA(x, y);
}

QByteArray withAlpha(QRgb (*colour)(int, int))
{
    bitmaps::Parts parts;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = 32;
    // A 56-byte info header has room for an alpha mask, and compression 3 says that the masks are
    // to be used.
    parts.infoHeaderSize = 56;
    parts.compression = 3;
    // These are the bit positions of QRgb, so a colour goes into the file as its own 32-bit value.
    parts.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    parts.pixels = bitmaps::packRows(width, height, 32, [colour](int x, int y) { return quint64(colour(x, y)); });
    return bitmaps::assemble(parts);
}

QImage picture(const std::function<QRgb(int, int)> &colour)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colour(x, y));
    }
    return image;
}

QRgb grey(int level)
{
    return qRgb(level, level, level);
}

} // namespace

void tst_ChannelMenu::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
    m_pathA = bitmaps::writeIn(m_dir, "a.bmp", withAlpha(colourA));
    m_pathB = bitmaps::writeIn(m_dir, "b.bmp", withAlpha(colourB));
}

void tst_ChannelMenu::menu()
{
    ViewedWindow viewed;
    ChannelMenu::install(viewed.window, *viewed.view);
    auto *menu = viewed.window.findChild<QMenu *>("menuCanaux");
    QVERIFY(menu);
    QStringList names;
    for (const QAction *action : menu->actions()) {
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
        names << action->objectName() + " " + action->text();
    }
    QCOMPARE(names, (QStringList{"actionCanalTous &Tous", "actionCanalRouge &Rouge", "actionCanalVert &Vert",
                                 "actionCanalBleu &Bleu", "actionCanalAlpha &Alpha"}));
    QVERIFY(viewed.action("actionCanalTous")->isChecked());
}

void tst_ChannelMenu::channels_data()
{
    QTest::addColumn<QString>("channel");
    // None for A alone, or the compared view shown.
    QTest::addColumn<QString>("compared");
    QTest::addColumn<QImage>("expected");

    QTest::newRow("red") << "actionCanalRouge" << QString()
                         << picture([](int x, int y) { return grey(qRed(colourA(x, y))); });
    QTest::newRow("green") << "actionCanalVert" << QString()
                           << picture([](int x, int y) { return grey(qGreen(colourA(x, y))); });
    QTest::newRow("blue") << "actionCanalBleu" << QString()
                          << picture([](int x, int y) { return grey(qBlue(colourA(x, y))); });
    QTest::newRow("alpha as opacity") << "actionCanalAlpha" << QString()
                                      << picture([](int x, int y) { return grey(qAlpha(colourA(x, y))); });
    QTest::newRow("alpha of B") << "actionCanalAlpha" << "actionVoirB"
                                << picture([](int x, int y) { return grey(qAlpha(colourB(x, y))); });
    // The only difference is in alpha: none in red, all of it in alpha.
    QTest::newRow("red of the difference") << "actionCanalRouge" << "actionVoirDifference"
                                           << picture([](int, int) { return grey(0); });
    // A differing pixel is expected at full 255, not at the distance of 248 - 32 = 216.
    QTest::newRow("alpha of the difference") << "actionCanalAlpha" << "actionVoirDifference"
                                             << picture([](int x, int y) { return grey(x == 7 && y == 9 ? 255 : 0); });
}

void tst_ChannelMenu::channels()
{
    QFETCH(QString, channel);
    QFETCH(QString, compared);
    QFETCH(QImage, expected);

    ViewedWindow viewed;
    ChannelMenu::install(viewed.window, *viewed.view);
    Comparison *comparison = Comparison::install(viewed.window, *viewed.view);
    QVERIFY(viewed.open(m_pathA));
    if (!compared.isEmpty()) {
        QSignalSpy counted(comparison, &Comparison::counted);
        QVERIFY(comparison->compareWith(m_pathB));
        // wait() runs the event loop and succeeds for a signal that arrives meanwhile, so the view
        // is chosen after the count is done.
        QVERIFY(counted.wait(20000));
        QVERIFY(viewed.settle());
        viewed.action(qPrintable(compared))->trigger();
    }
    viewed.action(qPrintable(channel))->trigger();
    QVERIFY(viewed.action(qPrintable(channel))->isChecked());
    QCOMPARE(viewDifference(viewed, expected), QString());

    // All channels again: the picture as it is.
    viewed.action("actionCanalTous")->trigger();
    // Rows that showed B or the difference must return to A before the picture is checked against
    // colourA().
    viewed.action("actionVoirA")->trigger();
    const QImage picture = viewed.shown();
    QCOMPARE(picture.size(), QSize(width, height));
    // The alpha expected here is 255 - 100 = 155, so a picture made opaque on the way back would
    // fail.
    QCOMPARE(qAlpha(picture.pixel(100, 3)), qAlpha(colourA(100, 3)));
}

QTEST_MAIN(tst_ChannelMenu)
#include "tst_channelmenu.moc"
