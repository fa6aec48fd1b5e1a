/*
 * Tests the French names of keys, the table of shortcuts, the about box and the full-screen
 * command. keyText() checks the naming of a key sequence by itself; the other tests build a
 * WholeWindow, because part of the commands they list or trigger comes from the install() calls
 * made there on top of the base window. They then trigger actions or press keys in that window,
 * and read the outcome from the widgets and boxes that appear.
 */
#include "backgroundmenu.h"
#include "bytepane.h"
#include "fullscreen.h"
#include "helpmenu.h"
#include "inspector.h"

#include "viewedwindow.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QTableWidget>

// "Aide": the keys of every command in a table, in French, and what Tavrel
// is; and "Affichage > Plein écran", whose keys the table names.
class tst_HelpMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void keyText_data();
    void keyText();
    void shortcutsTable();
    void about();
    void fullScreen();
};

namespace {

// The window with all that the window's main function installs.
struct WholeWindow : FileCommandsWindow
{
    WholeWindow()
    {
        // The inspector comes first because BytePane::install() takes it. HelpMenu comes last, and
        // shortcutsTable() expects its menu at the end of the menu bar.
        Inspector &inspector = *Inspector::install(window);
        BackgroundMenu::install(window, *view);
        BytePane::install(window, *view, inspector);
        FullScreen::install(window);
        HelpMenu::install(window);
    }
};

} // namespace

void tst_HelpMenu::initTestCase()
{
    // Static, so that the folder given to the settings outlives this function: a plain local would
    // delete it before the first test ran.
    static QTemporaryDir dir;
    QVERIFY(dir.isValid());
    useThrowawaySettings(dir);
}

void tst_HelpMenu::keyText_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("text");

    QTest::newRow("space") << QKeySequence(Qt::Key_Space) << "Espace";
    QTest::newRow("backspace") << QKeySequence(Qt::Key_Backspace) << QString::fromUtf8("Retour arrière");
    QTest::newRow("Alt+Return") << QKeySequence(Qt::ALT | Qt::Key_Return) << QString::fromUtf8("Alt+Entrée");
    // Here the key is the same character as the separator, so a name made by splitting the text at
    // each + would lose it.
    QTest::newRow("Ctrl++") << QKeySequence(Qt::CTRL | Qt::Key_Plus) << "Ctrl++";
    QTest::newRow("Ctrl+Shift+Home") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home) << "Ctrl+Maj+Origine";
    QTest::newRow("F11") << QKeySequence(Qt::Key_F11) << "F11";
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape) << QString::fromUtf8("Échap");
}

void tst_HelpMenu::keyText()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, text);
    QCOMPARE(HelpMenu::keyText(keys), text);
}

// Every command of every menu that has keys, in menu order, then the area's.
void tst_HelpMenu::shortcutsTable()
{
    WholeWindow viewed;
    const QList<QAction *> menus = viewed.window.menuBar()->actions();
    QCOMPARE(menus.last()->text(), QString("&Aide"));
    QStringList names;
    for (QAction *action : menus.last()->menu()->actions())
        names << action->objectName() + " " + action->text();
    QCOMPARE(names, (QStringList{"actionRaccourcisClavier &Raccourcis clavier",
                                 QString::fromUtf8("actionAPropos À &propos de Tavrel")}));

    viewed.action("actionRaccourcisClavier")->trigger();
    // trigger() has returned and the table is still on screen, so it needs no ModalAnswer, unlike
    // the message box in about().
    auto *table = viewed.window.findChild<QTableWidget *>("raccourcisTable");
    QVERIFY(table);
    QVERIFY(table->isVisible());
    // Keyed by the first column, so that a row is found by its command whatever its place in the
    // table.
    QMap<QString, QString> rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows.insert(table->item(r, 0)->text(), table->item(r, 1)->text());
    // Menu and command are joined without their & marks: "&Plein écran" is listed as "Affichage >
    // Plein écran". Two shortcuts of one command share a cell, as in "Ctrl++, Ctrl+=". The last
    // three rows name no menu.
    const QMap<QString, QString> expected{
        {"Fichier > Recharger", "F5"},
        {"Fichier > Image suivante", "Espace"},
        {QString::fromUtf8("Fichier > Image précédente"), QString::fromUtf8("Retour arrière")},
        {QString::fromUtf8("Fichier > Propriétés…"), QString::fromUtf8("Alt+Entrée")},
        {"Fichier > Quitter", "Alt+X"},
        {"Affichage > Zoom avant", "Ctrl++, Ctrl+="},
        {QString::fromUtf8("Affichage > Zoom arrière"), "Ctrl+-"},
        {QString::fromUtf8("Affichage > Taille réelle"), "Ctrl+0"},
        {QString::fromUtf8("Affichage > Ajuster à la fenêtre"), "Ctrl+F"},
        {QString::fromUtf8("Affichage > Plein écran"), "F11"},
        {"Affichage > Octets", "Ctrl+B"},
        {QString::fromUtf8("Affichage > Aller à l'octet…"), "Ctrl+G"},
        {QString::fromUtf8("Copier les octets choisis du volet Octets"), "Ctrl+C"},
        {"Zoomer autour du pixel sous le curseur", "Ctrl+molette"},
        {QString::fromUtf8("Quitter le plein écran"), QString::fromUtf8("Échap")},
    };
    // value() gives an empty string for a command missing from the table, which equals none of the
    // expected keys, so a missing row fails too.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(rows.value(it.key()), it.value());
    // A command without keys has no row.
    QVERIFY(!rows.contains("Affichage > Fond > Damier"));
}

void tst_HelpMenu::about()
{
    WholeWindow viewed;
    QString text;
    // The texts are copied while the box is open, with the title on a line of its own: the first
    // part looked for below ends in a line break and so has to end the title.
    ModalAnswer<QMessageBox> answer([&text](QMessageBox *box) {
        text = box->windowTitle() + "\n" + box->text();
        box->accept();
    });
    viewed.action("actionAPropos")->trigger();
    QVERIFY(answer.answered());
    // TAVREL_VERSION is joined to the literal before it at compile time, so it has to be a string
    // literal itself. qVersion() is the version of Qt running, not the one compiled against.
    for (const QString &part : {QString::fromUtf8("À propos de Tavrel\n"), QString("Tavrel " TAVREL_VERSION),
                                QString::fromUtf8("15 décembre 2026"), QString("licence MIT"),
                                QString("Qt %1").arg(qVersion()), QString("RLE8"), QString("64 bits")})
        QVERIFY2(text.contains(part), qPrintable(part + " not in " + text));
}

// F11 and Échap; the menu bar and the status bar stay.
void tst_HelpMenu::fullScreen()
{
    WholeWindow viewed;
    viewed.window.activateWindow();
    // Shortcuts reach their action only in the active window, so the key presses below depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(&viewed.window));
    QAction *action = viewed.action("actionPleinEcran");
    QCOMPARE(action->text(), QString::fromUtf8("&Plein écran"));
    QVERIFY(action->isCheckable());

    QTest::keyClick(&viewed.window, Qt::Key_F11);
    // The window system may apply the new state later, hence the retry; the check mark is read
    // once the state has arrived.
    QTRY_VERIFY(viewed.window.isFullScreen());
    QVERIFY(action->isChecked());
    QVERIFY(viewed.window.menuBar()->isVisible());
    QVERIFY(viewed.window.statusBar()->isVisible());

    QTest::keyClick(&viewed.window, Qt::Key_Escape);
    QTRY_VERIFY(!viewed.window.isFullScreen());
    QVERIFY(!action->isChecked());

    // Entered by the command and left by F11, where the first round used F11 and Échap: the ways
    // in and out can be mixed.
    action->trigger();
    QTRY_VERIFY(viewed.window.isFullScreen());
    QTest::keyClick(&viewed.window, Qt::Key_F11);
    QTRY_VERIFY(!viewed.window.isFullScreen());
    // Échap outside full screen changes nothing.
    QTest::keyClick(&viewed.window, Qt::Key_Escape);
    QVERIFY(!viewed.window.isFullScreen());
    QVERIFY(!action->isChecked());
}

// The class is declared in a .cpp file, so its moc output is included below; without it the
// Q_OBJECT members would have no definition.
QTEST_MAIN(tst_HelpMenu)
#include "tst_helpmenu.moc"
