#include "viewedwindow.h"

#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

// The picture follows its file: a change is reloaded once the file has
// stayed the same for a moment, at the zoom and part shown; a file that
// vanishes leaves its picture until it comes back.
class tst_FileReloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void fileMenu();
    void reload_data();
    void reload();
    void halfWrittenFileShowsWhatItHolds();
    void vanishedFileComesBack();
    void burstGivesOneReload();
    void unreadableHeaderRaisesNoWarning();
    void reloadReplacesTheChangedNotice();
    void reloadAfterAnOpenWithoutPicture();
    void reloadCommand();

private:
    QString fresh(const QString &name, const QImage &picture);

    QTemporaryDir m_dir;
    int m_files = 0;
};

void tst_FileReloader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

// A bitmap of the picture in a file of its own.
QString tst_FileReloader::fresh(const QString &name, const QImage &picture)
{
    return bitmaps::writeIn(m_dir, QString("%1-%2").arg(++m_files).arg(name), bitmaps::fromImage(picture));
}

// The groups of the Fichier menu, each after its separator, above "Quitter";
// nothing to act on before a file is open.
void tst_FileReloader::fileMenu()
{
    FileCommandsWindow viewed;
    auto *menu = viewed.window.findChild<QMenu *>("menu_Fichier");
    QStringList texts, keys, enabled;
    for (const QAction *action : menu->actions()) {
        texts << action->text();
        keys << action->shortcut().toString(QKeySequence::PortableText);
        enabled << (action->isEnabled() ? "on" : "off");
    }
    QCOMPARE(texts, (QStringList{"Ouvrir", "", "Recharger", "", "Image suivante", "Image précédente", "",
                                 "Fichiers récents", "", "Quitter"}));
    QCOMPARE(keys, (QStringList{"", "", "F5", "", "Space", "Backspace", "", "", "", "Alt+X"}));
    QCOMPARE(enabled.at(2), QString("off"));
    QVERIFY(viewed.action("actionRecharger"));

    QVERIFY(viewed.open(fresh("menu.bmp", numbered(20, 10))));
    QVERIFY(viewed.action("actionRecharger")->isEnabled());
}

void tst_FileReloader::reload_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QSize>("newSize");

    QTest::newRow("rewritten in place") << "in place" << QSize(600, 400);
    QTest::newRow("replaced by a rename") << "rename" << QSize(600, 400);
    QTest::newRow("grown") << "rewrite" << QSize(800, 500);
    QTest::newRow("shrunk") << "rewrite" << QSize(250, 150);
}

// The status texts and the picture follow the file; the zoom and the part
// shown stay, kept inside the new picture.
void tst_FileReloader::reload()
{
    QFETCH(QString, change);
    QFETCH(QSize, newSize);

    const QString path = fresh("changing.bmp", numbered(600, 400));
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(path));
    viewed.action("actionZoomAvant")->trigger();
    viewed.bar(Qt::Horizontal)->setValue(150);
    viewed.bar(Qt::Vertical)->setValue(100);
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.scrolled(), QPoint(150, 100));

    const QImage picture = numbered(newSize.width(), newSize.height(), 0x55);
    const QByteArray bytes = bitmaps::fromImage(picture);
    if (change == "in place") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    } else if (change == "rename") {
#ifdef Q_OS_WIN
        // Windows, or Wine at least, refuses to rename over a file that
        // another handle holds open, even one that shares its deletion: the
        // file is moved away first, as some Windows programs save.
        QVERIFY(bitmaps::write(path + ".new", bytes));
        QVERIFY(QFile::rename(path, path + ".old"));
        QVERIFY(QFile::rename(path + ".new", path));
#else
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QVERIFY(file.commit());
#endif
    } else {
        QVERIFY(bitmaps::write(path, bytes));
    }

    QTRY_COMPARE(viewed.opens, 2);
    QVERIFY(viewed.settle());
    QCOMPARE(statusTexts(viewed.window).mid(0, 3),
             (QStringList{QString("Largeur=%1 pixels").arg(newSize.width()),
                          QString("Hauteur=%1 pixels").arg(newSize.height()),
                          QString("Taille=%1 octets").arg(bytes.size())}));
    QCOMPARE(viewed.view->zoom(), 2.0);
    QCOMPARE(viewed.label("zoomLbl"), QString("200 %"));
    QCOMPARE(viewed.scrolled(), QPoint(std::min(150, viewed.farthest().x()), std::min(100, viewed.farthest().y())));
    QCOMPARE(viewDifference(viewed, picture), QString());
}

// A top-down bitmap of the picture, so that its first rows come first.
static QByteArray topDown(const QImage &picture)
{
    QByteArray bytes = bitmaps::fromImage(picture.mirrored());
    bitmaps::putLe32(bytes, 22, quint32(-picture.height()));
    return bytes;
}

// Caught half-written, the file shows the rows it holds, the others
// transparent; complete, it is reloaded again.
void tst_FileReloader::halfWrittenFileShowsWhatItHolds()
{
    const QString path = fresh("written.bmp", numbered(60, 40));
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(path));

    const QImage picture = numbered(60, 40, 0x33);
    const QByteArray bytes = topDown(picture);
    const int half = 54 + 20 * 180;
    QVERIFY(bitmaps::write(path, bytes.left(half)));
    QTRY_COMPARE(viewed.opens, 2);
    QImage held = picture;
    for (int y = 20; y < 40; ++y) {
        for (int x = 0; x < 60; ++x)
            held.setPixel(x, y, 0);
    }
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, held), QString());

    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes.mid(half));
    file.close();
    QTRY_COMPARE(viewed.opens, 3);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, picture), QString());
}

// The picture stays, with a notice in the area, until the file is back.
void tst_FileReloader::vanishedFileComesBack()
{
    const QImage first = numbered(80, 50);
    const QString path = fresh("vanishing.bmp", first);
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(path));
    const QStringList texts = statusTexts(viewed.window);
    QLabel *notice = viewed.labelNamed("noticeLbl");
    QVERIFY(!notice->isVisible());

    // Moved away: on Windows, a file that the view holds open and that is
    // deleted keeps its name until the view lets it go.
    QVERIFY(QFile::rename(path, path + ".away"));
    QTRY_VERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QString("Le fichier a disparu : l'image affichée est la dernière lue. "
                                     "Elle sera rechargée si le fichier revient."));
    QCOMPARE(notice->parentWidget(), viewed.window.centralWidget());
    QCOMPARE(viewDifference(viewed, first), QString());
    QCOMPARE(statusTexts(viewed.window), texts);
    QCOMPARE(viewed.opens, 1);

    const QImage back = numbered(70, 40, 0x77);
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(back)));
    QTRY_COMPARE(viewed.opens, 2);
    QVERIFY(!notice->isVisible());
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, back), QString());
}

// Writes closer together than the file is looked at give one reload, of
// the last.
void tst_FileReloader::burstGivesOneReload()
{
    const QString path = fresh("burst.bmp", numbered(40, 30));
    // Far longer than the writes take, even on a slow or busy system.
    const int interval = 500;
    FileCommandsWindow viewed(interval);
    QVERIFY(viewed.open(path));

    QImage last;
    for (int salt = 1; salt <= 10; ++salt) {
        last = numbered(40 + salt, 30, salt);
        QVERIFY(bitmaps::write(path, bitmaps::fromImage(last)));
        QTest::qWait(5);
    }
    QTRY_COMPARE(viewed.opens, 2);
    QTest::qWait(3 * interval);
    QCOMPARE(viewed.opens, 2);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, last), QString());
}

// A file too short for its header is not reloaded, which would warn, until
// it is whole again.
void tst_FileReloader::unreadableHeaderRaisesNoWarning()
{
    const QString path = fresh("short.bmp", numbered(40, 30));
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(path));
    const QImage shown = viewed.shown();
    ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->accept(); });

    QVERIFY(bitmaps::write(path, QByteArray("BM\x10\0\0\0", 6)));
    QTest::qWait(200);
    QVERIFY(!warning.answered());
    QCOMPARE(viewed.opens, 1);
    QCOMPARE(viewed.shown(), shown);

    const QImage whole = numbered(30, 20, 9);
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(whole)));
    QTRY_COMPARE(viewed.opens, 2);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, whole), QString());
    QVERIFY(!warning.answered());
}

// A view read after the file changed, before the reload, says the file
// has changed; the reload shows the new picture in its place.
void tst_FileReloader::reloadReplacesTheChangedNotice()
{
    const QString path = fresh("changed.bmp", numbered(2000, 1200));
    FileCommandsWindow viewed(1000);
    QVERIFY(viewed.open(path));
    const QImage picture = numbered(2000, 1200, 0x11);
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(picture)));
    viewed.bar(Qt::Vertical)->setValue(300);
    QTRY_VERIFY(viewed.image()->text().startsWith("Le fichier a changé"));
    QCOMPARE(viewed.opens, 1);

    QTRY_COMPARE(viewed.opens, 2);
    QVERIFY(viewed.settle());
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, picture), QString());
}

// A file whose picture did not show was opened at its top-left at 100 %:
// its reload shows it so, not at the last picture's zoom and part.
void tst_FileReloader::reloadAfterAnOpenWithoutPicture()
{
    FileCommandsWindow viewed;
    QVERIFY(viewed.open(fresh("zoomed.bmp", numbered(600, 400))));
    viewed.action("actionZoomAvant")->trigger();
    viewed.bar(Qt::Vertical)->setValue(100);
    QVERIFY(viewed.settle());
    const QString path = bitmaps::writeIn(m_dir, "header-only.bmp", bitmaps::header(54, 600, 400));
    QVERIFY(viewed.open(path));
    QVERIFY(shownPixmap(viewed.image()).isNull());

    const QImage picture = numbered(600, 400, 0x22);
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(picture)));
    QTRY_COMPARE(viewed.opens, 3);
    QVERIFY(viewed.settle());
    QCOMPARE(viewed.view->zoom(), 1.0);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, picture), QString());
}

// F5 reloads at once, with the warnings of an open.
void tst_FileReloader::reloadCommand()
{
    const QString path = fresh("command.bmp", numbered(40, 30));
    FileCommandsWindow viewed(60000);
    QVERIFY(viewed.open(path));
    viewed.action("actionRecharger")->trigger();
    QCOMPARE(viewed.opens, 2);

    ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->accept(); });
    QVERIFY(QFile::rename(path, path + ".away"));
    viewed.action("actionRecharger")->trigger();
    QVERIFY(warning.answered());
    QCOMPARE(viewed.opens, 2);
    QVERIFY(viewed.settle());
    QCOMPARE(viewDifference(viewed, numbered(40, 30)), QString());
}

QTEST_MAIN(tst_FileReloader)
#include "tst_filereloader.moc"
