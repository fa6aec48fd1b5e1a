/*
 * Sends hand-made drag and drop events to a main window with FileDrop installed, and checks which
 * are accepted and what is then opened. Each row gives the URLs, text and actions offered by the
 * source. An accepted drop opens its file only later, from the event loop, so the test checks the
 * status texts both right after the event and once the loop has run.
 */
#include "bitmaps.h"
#include "filedrop.h"
#include "mainwindow.h"
#include "windowsupport.h"

#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

class tst_FileDrop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void drop_data();
    void drop();

private:
    QTemporaryDir m_dir;
};

void tst_FileDrop::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_FileDrop::drop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::DropActions>("actions");
    QTest::addColumn<bool>("accepted");

    const QUrl red = QUrl::fromLocalFile(
        bitmaps::writeIn(m_dir, "red.bmp", bitmaps::filled(5, 3, Qt::red)));
    const QUrl blue = QUrl::fromLocalFile(
        bitmaps::writeIn(m_dir, "blue.bmp", bitmaps::filled(2, 7, Qt::blue)));
    // Several actions are offered at once, so the test can see that copy is the one chosen.
    const Qt::DropActions fileManager = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    QTest::newRow("one local bitmap") << QList<QUrl>{red} << "" << fileManager << true;
    QTest::newRow("one local bitmap, copy only") << QList<QUrl>{red} << "" << Qt::DropActions(Qt::CopyAction)
        << true;
    QTest::newRow("two files") << QList<QUrl>{red, blue} << "" << fileManager << false;
    QTest::newRow("remote URL") << QList<QUrl>{QUrl("https://example.org/red.bmp")} << ""
        << fileManager << false;
    // The text is the path of a readable bitmap, so the refusal comes from the missing URL and not
    // from a bad path.
    QTest::newRow("plain text") << QList<QUrl>() << red.toLocalFile() << fileManager << false;
    QTest::newRow("move only") << QList<QUrl>{red} << "" << Qt::DropActions(Qt::MoveAction) << false;
}

void tst_FileDrop::drop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(Qt::DropActions, actions);
    QFETCH(bool, accepted);

    // Dismisses a message box that would otherwise block the test; the last check makes sure that
    // none appeared.
    ModalAnswer<QMessageBox> message([](QMessageBox *box) { box->reject(); });
    MainWindow window;
    FileDrop::install(window);
    // Qt hands drags only to widgets that accept drops.
    QVERIFY(window.acceptDrops());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *image = window.findChild<QLabel *>("imageBMP");
    const QStringList zeros = statusTexts(window);

    QMimeData data;
    // Each format is set only where the row has something for it, so the plain text row carries no
    // URL list at all.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    const QPoint centre = window.rect().center();

    QDragEnterEvent enter(centre, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);

    // A drop that the window refused as it entered never comes; one that
    // comes all the same changes nothing either.
    QDropEvent drop(centre, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    QCOMPARE(drop.isAccepted(), accepted);

    if (accepted) {
        // Move was on offer too in the first row; reporting it back could lead the source to
        // delete the file.
        QCOMPARE(enter.dropAction(), Qt::CopyAction);
        QCOMPARE(drop.dropAction(), Qt::CopyAction);
        // Opened once the drop is over, from the event loop.
        QCOMPARE(statusTexts(window), zeros);
        // 102 bytes fit 54 of headers and three rows of 5 * 3 = 15 bytes, each padded to 16.
        QTRY_COMPARE(statusTexts(window),
                     (QStringList{"Largeur=5 pixels", "Hauteur=3 pixels", "Taille=102 octets"}));
        QCOMPARE(shownPixmap(image).size(), QSize(5, 3));
        QCOMPARE(shownPixmap(image).toImage().pixelColor(0, 0), QColor(Qt::red));
    } else {
        // An opening would come late, so checking at once would prove nothing; the wait gives a
        // wrongly accepted file time to show.
        QTest::qWait(50);
        QCOMPARE(statusTexts(window), zeros);
        QVERIFY(shownPixmap(image).isNull());
    }
    QVERIFY(!message.answered());
}

QTEST_MAIN(tst_FileDrop)
#include "tst_filedrop.moc"
