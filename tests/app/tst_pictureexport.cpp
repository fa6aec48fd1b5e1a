/*
 * Drives the PNG export and image copy commands through a real window. Each test that needs a
 * picture writes a small bitmap into one shared temporary folder, opens it, triggers a menu action
 * and checks the resulting file, dialog text or clipboard. Dialogs are answered by ModalAnswer
 * callbacks, which have to be set up before the action that raises the dialog. The settings are
 * redirected once, before the tests build their windows.
 */
#include "pictureexport.h"
#include "viewedwindow.h"

#include <QClipboard>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

// "Fichier > Exporter en PNG…" and "Édition > Copier l'image" on the
// window, as the window's main function installs them.
class tst_PictureExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void menus();
    void exportShown_data();
    void exportShown();
    void exportCancelledInDialog();
    void exportFailureNamesTarget();
    void copy();
    void copyTooLargeOffersExport();

private:
    // Shared by all tests and deleted with the object, so each test uses its own bitmap name to
    // keep leftovers from changing another test's result.
    QTemporaryDir m_dir;
};

struct ExportWindow : ViewedWindow
{
    // The base class has already built the window when this body runs, so the commands can be
    // installed on it before a picture is opened.
    ExportWindow() { PictureExport::install(window); }

    // Runs the export command and types `name` in its file dialog.
    bool exportAs(const QString &name)
    {
        // Set up before the trigger below, since its answer is read as soon as trigger() returns.
        // Capturing by reference relies on the callback running while this call is still active.
        // The line edit is found by the object name it has in Qt's own file dialog; a native
        // dialog has no such child widget.
        ModalAnswer<QFileDialog> fileDialog([&](QFileDialog *dialog) {
            auto *nameEdit = dialog->findChild<QLineEdit *>("fileNameEdit");
            nameEdit->setText(name);
            QTest::keyClick(nameEdit, Qt::Key_Return);
        });
        action("actionExporter")->trigger();
        // True means the dialog came up and was answered, not that a file was written; callers
        // check the target or the warning themselves.
        return fileDialog.answered();
    }
};

void tst_PictureExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

void tst_PictureExport::menus()
{
    ExportWindow viewed;
    QAction *exportAction = viewed.action("actionExporter");
    QAction *copyAction = viewed.action("actionCopierImage");
    QVERIFY(exportAction && copyAction);
    QCOMPARE(exportAction->text(), QString("Exporter en PNG…"));
    QCOMPARE(exportAction->shortcut(), QKeySequence("Ctrl+E"));
    QCOMPARE(copyAction->text(), QString("Copier l'image"));
    QCOMPARE(copyAction->shortcut(), QKeySequence("Ctrl+C"));
    QVERIFY(viewed.window.findChild<QMenu *>("menu_Fichier")->actions().contains(exportAction));

    // The edit menu comes right after the file menu.
    const QList<QAction *> menus = viewed.window.menuBar()->actions();
    QCOMPARE(menus.at(0)->menu()->objectName(), QString("menu_Fichier"));
    QCOMPARE(menus.at(1)->text(), QString("&Édition"));
    QCOMPARE(menus.at(1)->menu()->actions(), QList<QAction *>{copyAction});

    // Without a picture there is nothing to export or copy, so both commands start disabled and
    // opening a file enables them.
    QVERIFY(!exportAction->isEnabled());
    QVERIFY(!copyAction->isEnabled());
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "menus.bmp", bitmaps::fromImage(numbered(4, 3)))));
    QVERIFY(exportAction->isEnabled());
    QVERIFY(copyAction->isEnabled());
}

void tst_PictureExport::exportShown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("written");
    // Both rows end in the same file: "shown.png" is kept as typed, while "shown" gains the
    // suffix.
    QTest::newRow("with its suffix") << "shown.png" << "shown.png";
    QTest::newRow("without a suffix: .png added") << "shown" << "shown.png";
}

// The PNG holds the picture that the window shows.
void tst_PictureExport::exportShown()
{
    QFETCH(QString, name);
    QFETCH(QString, written);

    ExportWindow viewed;
    const QImage picture = numbered(60, 40);
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "shown.bmp", bitmaps::fromImage(picture))));
    // The rows share their target, so a file left by the first one could make the second pass
    // without writing anything.
    QFile::remove(m_dir.filePath(written));
    QVERIFY(viewed.exportAs(m_dir.filePath(name)));
    const QImage back = QImageReader(m_dir.filePath(written), "png").read();
    QVERIFY(!back.isNull());
    // Only the 60 × 40 area at the top left of the shown image is compared, so the size of the PNG
    // needs its own check below.
    const QString difference = bitmaps::firstDifference(back, viewed.shown().copy(0, 0, 60, 40), 0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(back.size(), picture.size());
}

void tst_PictureExport::exportCancelledInDialog()
{
    ExportWindow viewed;
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "kept.bmp", bitmaps::fromImage(numbered(5, 5)))));
    QTemporaryDir dir;
    ModalAnswer<QFileDialog> fileDialog([&](QFileDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Exporter en PNG"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList("Images PNG (*.png)"));
        // The suggested target is the opened file's path with its suffix changed: kept.bmp gives
        // kept.png in the same folder.
        QCOMPARE(dialog->selectedFiles().value(0), m_dir.filePath("kept.png"));
        dialog->reject();
    });
    viewed.action("actionExporter")->trigger();
    QVERIFY(fileDialog.answered());
    QVERIFY(!QFile::exists(m_dir.filePath("kept.png")));
}

void tst_PictureExport::exportFailureNamesTarget()
{
    ExportWindow viewed;
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "failing.bmp", bitmaps::fromImage(numbered(5, 5)))));
    // The target's parent is the bitmap itself, a regular file, so creating out.png fails without
    // depending on folder permissions.
    const QString target = m_dir.filePath("failing.bmp/out.png");
    QString text;
    // Set up before exportAs(), because the warning can follow as soon as the file dialog is
    // accepted.
    ModalAnswer<QMessageBox> warning([&text](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
    QVERIFY(viewed.exportAs(target));
    // Waits with the event loop running, so a warning shown after the command has returned is
    // accepted too.
    QTRY_VERIFY(warning.answered());
    QVERIFY2(text.startsWith("L'image n'a pas été exportée. " + QDir::toNativeSeparators(target) + " : "),
             qPrintable(text));
}

// The clipboard's image is the picture, its alpha and undefined pixels too.
void tst_PictureExport::copy()
{
    ExportWindow viewed;
    QImage picture = numbered(30, 20);
    // Keeps the 54 header bytes and 10 of the 20 rows. A row takes 30 × 3 = 90 bytes, padded to
    // 92, so 974 bytes remain and the other rows are undefined.
    const QByteArray cut = bitmaps::fromImage(picture).left(54 + 92 * 10);
    QVERIFY(viewed.open(bitmaps::writeIn(m_dir, "copied.bmp", cut)));
    QGuiApplication::clipboard()->clear();
    viewed.action("actionCopierImage")->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), picture.size());
    // Undefined pixels are expected as 0, fully transparent, which an image without an alpha
    // channel could not hold.
    QVERIFY(copied.hasAlphaChannel());
    // Bottom-up rows: the file holds the bottom half.
    for (int y = 0; y < picture.height(); ++y)
        QCOMPARE(copied.pixel(7, y), y < 10 ? 0u : picture.pixel(7, y));
}

// Past 256 megapixels: a message that names the limit and offers the export.
void tst_PictureExport::copyTooLargeOffersExport()
{
    const int width = 17000;
    const int height = 16000;
    // Rows are padded to a multiple of 4 bytes; 17000 × 3 = 51000 already is one. The 64-bit type
    // carries over to the file size computed below.
    const qint64 rowSize = (width * 3 + 3) / 4 * 4;
    const QString path = bitmaps::writeIn(m_dir, "large.bmp", bitmaps::header(0, width, height));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Extends the file to 816,000,054 bytes without building the pixels in memory. The
        // enclosing block closes the file before the window opens it.
        QVERIFY(file.resize(54 + rowSize * height));
    }
    ExportWindow viewed;
    QVERIFY(viewed.open(path));
    // A known text, so that the last comparison can tell a refused copy from one that emptied or
    // replaced the clipboard.
    QGuiApplication::clipboard()->setText("before");

    QString text;
    // Clicking the export button in the message leads to this dialog within the same trigger, so
    // both answers must be ready beforehand. Rejecting it avoids writing a PNG of 272 million
    // pixels.
    ModalAnswer<QFileDialog> fileDialog([](QFileDialog *dialog) { dialog->reject(); });
    ModalAnswer<QMessageBox> message([&text](QMessageBox *box) {
        text = box->text();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QString("Exporter en PNG…"))
                button->click();
        }
    });
    viewed.action("actionCopierImage")->trigger();
    QVERIFY(message.answered());
    QVERIFY2(text.contains("17000 × 16000") && text.contains("256 mégapixels"), qPrintable(text));
    QVERIFY(fileDialog.answered());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
    QFile::remove(path);
}

QTEST_MAIN(tst_PictureExport)
#include "tst_pictureexport.moc"
