#include "backgroundmenu.h"

#include "viewedwindow.h"

#include <QActionGroup>
#include <QMenu>

// "Affichage > Fond": what the area shows behind transparent pixels, kept
// between runs in settings that the tests keep in their own folder.
class tst_BackgroundMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void menu();
    void keptBetweenRuns();
    void pixels_data();
    void pixels();

private:
    void checkPixels(const ViewedWindow &viewed, const QString &choice, QRgb colour);

    QTemporaryDir m_dir;
};

namespace {

const char *const choiceNames[] = {"actionFondDamier", "actionFondFenetre", "actionFondBlanc", "actionFondNoir"};

// The window with its view and the menu, as the window's main function sets them up.
struct BackgroundWindow : ViewedWindow
{
    BackgroundWindow() { BackgroundMenu::install(window, *view); }
};

// A picture of 600 x 20 pixels, wider than the area: 32 bits with an alpha
// mask, every pixel `colour`.
QByteArray uniform(QRgb colour)
{
    bitmaps::Parts parts;
    parts.infoHeaderSize = 108;
    parts.width = 600;
    parts.height = 20;
    parts.bitsPerPixel = 32;
    parts.compression = 3;
    parts.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    parts.pixels = bitmaps::packRows(600, 20, 32, [colour](int, int) { return quint64(colour); });
    return bitmaps::assemble(parts);
}

// A premultiplied pixel drawn over an opaque one, rounded as the toolkit's
// painter rounds.
QRgb over(QRgb premultiplied, QRgb background)
{
    const uint rest = 255 - qAlpha(premultiplied);
    auto scaled = [rest](uint channel) {
        const uint t = channel * rest;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    return qRgba(qRed(premultiplied) + int(scaled(uint(qRed(background)))),
                 qGreen(premultiplied) + int(scaled(uint(qGreen(background)))),
                 qBlue(premultiplied) + int(scaled(uint(qBlue(background)))), 255);
}

} // namespace

void tst_BackgroundMenu::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

void tst_BackgroundMenu::init()
{
    const QString name = QCoreApplication::applicationName();
    QSettings(QSettings::IniFormat, QSettings::UserScope, name, name).clear();
}

// Four exclusive choices at the end of "Affichage", the checkerboard first.
void tst_BackgroundMenu::menu()
{
    BackgroundWindow viewed;
    auto *menu = viewed.window.findChild<QMenu *>("menuFond");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QString("&Fond"));
    QCOMPARE(viewed.window.findChild<QMenu *>("menu_Affichage")->actions().last(), menu->menuAction());
    QStringList names, texts;
    for (QAction *action : menu->actions()) {
        names << action->objectName();
        texts << action->text();
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
    }
    QCOMPARE(names, (QStringList{"actionFondDamier", "actionFondFenetre", "actionFondBlanc", "actionFondNoir"}));
    QCOMPARE(texts, (QStringList{"&Damier", QString::fromUtf8("&Couleur de la fenêtre"), "&Blanc", "&Noir"}));
    QVERIFY(viewed.action("actionFondDamier")->isChecked());
    QCOMPARE(viewed.view->background(), ViewBackground::Checkerboard);

    viewed.action("actionFondBlanc")->trigger();
    QVERIFY(!viewed.action("actionFondDamier")->isChecked());
    QVERIFY(viewed.action("actionFondBlanc")->isChecked());
    QCOMPARE(viewed.view->background(), ViewBackground::White);
}

void tst_BackgroundMenu::keptBetweenRuns()
{
    {
        BackgroundWindow viewed;
        viewed.action("actionFondNoir")->trigger();
    }
    BackgroundWindow next;
    QVERIFY(next.action("actionFondNoir")->isChecked());
    QCOMPARE(next.view->background(), ViewBackground::Black);
}

void tst_BackgroundMenu::pixels_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QRgb>("colour");

    for (const char *choice : choiceNames) {
        QTest::addRow("%s, opaque", choice) << QString(choice) << QRgb(0xff3a7bd5);
        QTest::addRow("%s, half transparent", choice) << QString(choice) << QRgb(0x5ca59133);
        QTest::addRow("%s, transparent", choice) << QString(choice) << QRgb(0x0000ff00);
    }
}

// Each picture pixel drawn exactly over the background, premultiplied: the
// checkerboard's squares of 8 screen pixels from the area's corner, which
// stay there when the picture moves, white and black, or the window's
// colour, which the label blends as it draws. An opaque picture shows the
// same pixels whatever the choice.
void tst_BackgroundMenu::pixels()
{
    QFETCH(QString, choice);
    QFETCH(QRgb, colour);

    BackgroundWindow viewed;
    viewed.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    viewed.action(qPrintable(choice))->trigger();
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "background.bmp", uniform(colour))));
    checkPixels(viewed, choice, colour);
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(&viewed.window, Qt::Key_Right);
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.scrolled(), QPoint(20, 0));
    checkPixels(viewed, choice, colour);
}

void tst_BackgroundMenu::checkPixels(const ViewedWindow &viewed, const QString &choice, QRgb colour)
{
    const QImage drawn = shownPixmap(viewed.image()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), QSize(std::min(viewed.area()->width(), 600 - viewed.scrolled().x()), 20));
    const QRgb premultiplied = qPremultiply(colour);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            QRgb expected = premultiplied;
            if (choice == "actionFondDamier")
                expected = over(premultiplied, (x / 8 + y / 8) % 2 ? 0xffcccccc : 0xffffffff);
            else if (choice == "actionFondBlanc")
                expected = over(premultiplied, 0xffffffff);
            else if (choice == "actionFondNoir")
                expected = over(premultiplied, 0xff000000);
            if (drawn.pixel(x, y) != expected) {
                QFAIL(qPrintable(QString("at %1,%2: %3, expected %4")
                                     .arg(x).arg(y)
                                     .arg(bitmaps::hexColour(drawn.pixel(x, y)), bitmaps::hexColour(expected))));
            }
        }
    }
    if (qAlpha(colour) == 255)
        QCOMPARE(drawn.pixel(0, 0), colour);
}

QTEST_MAIN(tst_BackgroundMenu)
#include "tst_backgroundmenu.moc"
