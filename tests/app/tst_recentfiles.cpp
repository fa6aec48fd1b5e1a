/*
 * Checks the recent files menu by opening numbered bitmaps and comparing its entries with the
 * expected order. The helpers emit the menu's aboutToShow signal before reading it, so each look
 * sees a freshly filled list. The settings are redirected to a temporary folder once and emptied
 * before every test, so the tests do not depend on each other's lists. A bitmap's width equals its
 * number, which lets the status bar tell which file is shown.
 */
#include "viewedwindow.h"

#include <QDir>
#include <QMenu>
#include <QMessageBox>

// "Fichiers récents": the last ten files opened, most recent first, kept
// between runs in settings that the tests keep in their own folder.
class tst_RecentFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lastTenMostRecentFirst();
    void keptBetweenRuns();
    void vanishedEntryLeaves();
    void clearList();

private:
    QString bitmap(int number);

    QTemporaryDir m_dir;
};

static QSettings testSettings()
{
    const QString name = QCoreApplication::applicationName();
    // The application name serves as both organization and application, and is read on each call.
    // Returning the object directly relies on C++17, as QSettings cannot be copied.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, name, name);
}

// The menu's actions, as it fills them when it opens.
static QList<QAction *> menuActions(const FileCommandsWindow &viewed)
{
    auto *menu = viewed.window.findChild<QMenu *>("menuFichiersRecents");
    // Filling happens on this signal, so reading the actions without it could give the list from
    // an earlier opening.
    emit menu->aboutToShow();
    return menu->actions();
}

// The menu's file entries, as paths.
static QStringList entries(const FileCommandsWindow &viewed)
{
    QStringList paths;
    for (const QAction *action : menuActions(viewed)) {
        // QAction falls back to its text when no tooltip is set, so the tooltip test alone would
        // let the clear command through. That command has an object name, the file entries have
        // none, and a separator without text has an empty tooltip.
        if (!action->toolTip().isEmpty() && action->objectName().isEmpty())
            paths << QDir::fromNativeSeparators(action->toolTip());
    }
    return paths;
}

static QAction *entry(const FileCommandsWindow &viewed, int index)
{
    // The index counts all actions of the menu, which works for files because they come first. It
    // must be in range, as at() does no recovery.
    return menuActions(viewed).at(index);
}

void tst_RecentFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
    // Guards init(), which clears these settings: if the redirection failed, it would erase a real
    // list.
    QVERIFY(testSettings().fileName().startsWith(m_dir.path()));
}

void tst_RecentFiles::init()
{
    testSettings().clear();
}

QString tst_RecentFiles::bitmap(int number)
{
    return bitmaps::writeIn(m_dir, QString("recent%1.bmp").arg(number), bitmaps::filled(number, 2, Qt::gray));
}

// However opened; reopening moves a file to the top.
void tst_RecentFiles::lastTenMostRecentFirst()
{
    FileCommandsWindow viewed;
    QMenu *menu = viewed.window.findChild<QMenu *>("menuFichiersRecents");
    QVERIFY(!menu->menuAction()->isEnabled());
    QStringList paths;
    // Prepending keeps the paths in the expected order, 12 down to 1, so the first ten are files
    // 12 to 3.
    for (int number = 1; number <= 12; ++number) {
        paths.prepend(bitmap(number));
        QVERIFY(viewed.open(paths.first()));
    }
    QCOMPARE(entries(viewed), paths.mid(0, 10));
    QVERIFY(menu->menuAction()->isEnabled());
    QCOMPARE(entry(viewed, 0)->text(), "&1 " + QDir::toNativeSeparators(paths.first()));
    // The tenth entry takes the digit 0, so every mnemonic stays a single key.
    QCOMPARE(entry(viewed, 9)->text().left(3), QString("&0 "));
    QCOMPARE(menuActions(viewed).last()->text(), QString("Effacer la liste"));

    // Opened by any command: here the folder's previous file, then an entry.
    viewed.action("actionImagePrecedente")->trigger();
    // After file 11 has moved up, the list reads 11, 12, 10, 9, 8, so index 4 is file 8, whose
    // width is checked next.
    entry(viewed, 4)->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), QString("Largeur=8 pixels"));
    // Gives 8, 11, 12, 10, 9, 7, 6, 5, 4, 3: both reopened files move up without a duplicate, and
    // none drops out.
    const QStringList expected = QStringList{paths.at(4), paths.at(1)} + paths.mid(0, 1) + paths.mid(2, 2)
                                 + paths.mid(5, 5);
    QCOMPARE(entries(viewed), expected);
}

void tst_RecentFiles::keptBetweenRuns()
{
    const QString first = bitmap(1);
    const QString second = bitmap(2);
    {
        FileCommandsWindow viewed;
        QVERIFY(viewed.open(first));
        QVERIFY(viewed.open(second));
    }
    // The first window is destroyed by now, so this one can only get its list from the settings.
    FileCommandsWindow viewed;
    QCOMPARE(entries(viewed), (QStringList{second, first}));
    entry(viewed, 1)->trigger();
    QCOMPARE(statusTexts(viewed.window).first(), QString("Largeur=1 pixels"));
}

// A file that no longer opens gives its warning and leaves the list.
void tst_RecentFiles::vanishedEntryLeaves()
{
    const QString first = bitmap(1);
    const QString second = bitmap(2);
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(first));
    QVERIFY(viewed.open(second));
    QVERIFY(QFile::remove(first));

    ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->accept(); });
    entry(viewed, 1)->trigger();
    QVERIFY(warning.answered());
    QCOMPARE(entries(viewed), QStringList{second});
    // The failed opening leaves the previous picture, file 2, in place.
    QCOMPARE(statusTexts(viewed.window).first(), QString("Largeur=2 pixels"));
    QTRY_COMPARE(testSettings().value("recentFiles").toStringList(), QStringList{second});
}

void tst_RecentFiles::clearList()
{
    FileCommandsWindow viewed;
    const QString path = bitmap(1);
    QVERIFY(viewed.open(path));
    // Waits until the path is stored; otherwise the empty value expected at the end could simply
    // mean that nothing had been saved yet.
    QTRY_COMPARE(testSettings().value("recentFiles").toStringList(), QStringList{path});
    QAction *clear = viewed.action("actionEffacerLaListe");
    QVERIFY(clear->isEnabled());
    clear->trigger();
    QCOMPARE(entries(viewed), QStringList());
    // The same pointer is used after entries() has refilled the menu, so this action has to
    // survive a refill.
    QVERIFY(!clear->isEnabled());
    QVERIFY(!viewed.window.findChild<QMenu *>("menuFichiersRecents")->menuAction()->isEnabled());
    QTRY_COMPARE(testSettings().value("recentFiles").toStringList(), QStringList());
}

QTEST_MAIN(tst_RecentFiles)
#include "tst_recentfiles.moc"
