/*
 * Tests the main window by itself: the widgets its form builds, the ways to quit, and what opening
 * a file shows or warns of. Most openings go through choose(), which triggers the open command and
 * plays the user in its file dialog; others call loadFile() directly. A ModalAnswer has to exist
 * before the call that opens its dialog, since that call returns after the dialog has closed. The
 * outcome is then read with statusTexts() and pictureOf(), and failure tests first open a good
 * bitmap to prove that its texts and picture stay.
 */
#include "bitmaps.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "windowsupport.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The window as built
    void form_data();
    void form();
    void formLayout();
    void menus();
    void statusBarLabels();
    void existingObjectNameKept();
    void containerStaysPut_data();
    void containerStaysPut();
    void metaObject();

    // Commands
    void openAsksForOneBitmap();
    void quitEndsEventLoop_data();
    void quitEndsEventLoop();

    // Opening a file through the file dialog
    void openShowsValuesAndPicture();
    void cancelChangesNothing();
    void unreadableHeaderWarns_data();
    void unreadableHeaderWarns();
    void rewrittenFileShowsNewPicture();
    void warningTexts_data();
    void warningTexts();
    void undecodablePictureSaysSo();
    void reasonFitsImageArea_data();
    void reasonFitsImageArea();
    void noBusyCursorLeft_data();
    void noBusyCursorLeft();

private:
    void choose(MainWindow &window, const QString &path,
                const std::function<void()> &afterChoice = {});

    QTemporaryDir m_dir;
    // Has to stay below m_dir: members are built in the order of their declaration and destroyed
    // in reverse, so the folder exists before the pipe is made in it and goes after it.
    NamedPipe m_pipe{m_dir, "pipe.bmp"};
};

// What unreadableHeaderWarns() does to the chosen path once the dialog has accepted it and before
// the command opens it. ReplaceWithFolder removes the file and makes a folder of the same name.
enum class AfterChoice { Nothing, Delete, ReplaceWithFolder };
// Lets the enum travel through the test table, whose columns are stored as Qt metatypes.
Q_DECLARE_METATYPE(AfterChoice)

static const QStringList zeros{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"};

// The pixmap is null while the label shows none, as on a new window or when a text stands in its
// place.
static QPixmap pictureOf(const MainWindow &window)
{
    return shownPixmap(window.findChild<QLabel *>("imageBMP"));
}

void tst_MainWindow::initTestCase()
{
    // Qt Test runs none of the tests when this slot fails, so they can write into the folder
    // without checking it again.
    QVERIFY(m_dir.isValid());
}

// Runs the open command and, in its file dialog, types `path` and presses
// Enter, as a user would. `afterChoice` runs once the dialog has accepted
// the name and before the command goes on with it.
void tst_MainWindow::choose(MainWindow &window, const QString &path,
                            const std::function<void()> &afterChoice)
{
    // Built before trigger(), which does not return until the dialog is closed. A check that fails
    // inside the lambda leaves the lambda alone, and one that fails in choose() leaves choose()
    // alone: the calling test still goes on to its own checks.
    ModalAnswer<QFileDialog> fileDialog([&](QFileDialog *dialog) {
        auto *nameEdit = dialog->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(nameEdit);
        nameEdit->setText(path);
        QTest::keyClick(nameEdit, Qt::Key_Return);
        // The dialog closes when it takes the name and stays open when it refuses it, as it does
        // for a file that does not exist. The file therefore has to be there up to this point, and
        // a test that wants it gone removes it in afterChoice.
        QVERIFY(!dialog->isVisible());
        if (afterChoice)
            afterChoice();
    });
    window.findChild<QAction *>("actionOuvrir")->trigger();
    QVERIFY(fileDialog.answered());
}

void tst_MainWindow::form_data()
{
    // One row for each object of the form. A null QRect leaves the geometry unchecked, and the
    // text is compared for actions, menus and labels alone, so the empty text of centralWidget or
    // statusBar is never read.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("actionOuvrir") << "actionOuvrir" << "QAction" << "MainWindow" << QRect() << "Ouvrir";
    QTest::newRow("actionQuitter") << "actionQuitter" << "QAction" << "MainWindow" << QRect() << "Quitter";
    QTest::newRow("centralWidget") << "centralWidget" << "QWidget" << "MainWindow" << QRect() << "";
    QTest::newRow("formLayoutWidget") << "formLayoutWidget" << "QWidget" << "centralWidget"
                                      << QRect(0, 0, 401, 241) << "";
    QTest::newRow("formLayout") << "formLayout" << "QFormLayout" << "formLayoutWidget" << QRect() << "";
    QTest::newRow("imageBMP") << "imageBMP" << "QLabel" << "formLayoutWidget" << QRect() << "";
    QTest::newRow("menuBar") << "menuBar" << "QMenuBar" << "MainWindow" << QRect(0, 0, 400, 21) << "";
    QTest::newRow("menu_Fichier") << "menu_Fichier" << "QMenu" << "menuBar" << QRect() << "&Fichier";
    QTest::newRow("statusBar") << "statusBar" << "QStatusBar" << "MainWindow" << QRect() << "";
}

void tst_MainWindow::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Not shown, so that the geometries are those set while the window was built; showing it could
    // lay out the menu bar anew.
    MainWindow window;
    QCOMPARE(window.objectName(), QString("MainWindow"));
    QCOMPARE(window.size(), QSize(400, 300));
    QCOMPARE(window.windowTitle(), QString("Tavrel"));

    const QObject *object = window.findChild<QObject *>(name);
    QVERIFY(object);
    // The exact class name is compared, where a cast would also accept a subclass.
    QCOMPARE(object->metaObject()->className(), qPrintable(className));
    QCOMPARE(object->parent()->objectName(), parentName);
    if (!geometry.isNull())
        QCOMPARE(qobject_cast<const QWidget *>(object)->geometry(), geometry);
    if (auto *action = qobject_cast<const QAction *>(object))
        QCOMPARE(action->text(), text);
    else if (auto *menu = qobject_cast<const QMenu *>(object))
        QCOMPARE(menu->title(), text);
    else if (auto *label = qobject_cast<const QLabel *>(object))
        QCOMPARE(label->text(), text);
}

void tst_MainWindow::formLayout()
{
    MainWindow window;
    QCOMPARE(window.centralWidget(), window.findChild<QWidget *>("centralWidget"));
    // With no layout here, nothing resizes formLayoutWidget along with the window;
    // containerStaysPut() checks the effect.
    QVERIFY(!window.centralWidget()->layout());

    auto *container = window.findChild<QWidget *>("formLayoutWidget");
    auto *layout = window.findChild<QFormLayout *>("formLayout");
    QCOMPARE(container->layout(), layout);
    QCOMPARE(layout->spacing(), 6);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->rowCount(), 1);
    QCOMPARE(layout->count(), 1);
    // The picture label sits in the label column of the single row, and the field column stays
    // empty.
    QCOMPARE(layout->itemAt(0, QFormLayout::LabelRole)->widget(),
             window.findChild<QLabel *>("imageBMP"));
    QVERIFY(!layout->itemAt(0, QFormLayout::FieldRole));
    QVERIFY(pictureOf(window).isNull());
}

void tst_MainWindow::menus()
{
    MainWindow window;
    auto *menu = window.findChild<QMenu *>("menu_Fichier");
    QCOMPARE(window.menuBar(), window.findChild<QMenuBar *>("menuBar"));
    QCOMPARE(window.menuBar()->actions(), QList<QAction *>{menu->menuAction()});

    const QList<QAction *> entries = menu->actions();
    // The window alone has these three entries and one menu. Commands that other code installs
    // into a window are not in a bare MainWindow, so a fourth entry here means that the form
    // itself has changed.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0], window.findChild<QAction *>("actionOuvrir"));
    QVERIFY(entries[1]->isSeparator());
    QCOMPARE(entries[2], window.findChild<QAction *>("actionQuitter"));

    QVERIFY(entries[0]->shortcut().isEmpty());
    QCOMPARE(entries[2]->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
}

// QStatusBar keeps its widgets in a box layout nested in its own layout.
static int stretchOf(QWidget *widget)
{
    for (QBoxLayout *box : widget->parentWidget()->findChildren<QBoxLayout *>()) {
        // indexOf() gives -1 for a layout that does not hold the widget, so the search goes on to
        // the next box. The widget needs a parent, whose layouts are the ones searched.
        const int index = box->indexOf(widget);
        if (index >= 0)
            return box->stretch(index);
    }
    // No stretch is negative, so -1 fails the comparison in statusBarLabels() instead of passing
    // for a real value.
    return -1;
}

void tst_MainWindow::statusBarLabels()
{
    MainWindow window;
    // The labels have their final places once the window has been shown and laid out; the
    // comparisons of x() below need that.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.statusBar(), window.findChild<QStatusBar *>("statusBar"));
    QCOMPARE(statusTexts(window), zeros);

    // Direct children, so that a label nested in another widget of the bar would not be counted.
    const QList<QLabel *> labels =
        window.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(labels[i]->text(), zeros[i]);
        // The stretches are 1, 2 and 3, from the width to the file size, so the later labels take
        // a larger share of the bar.
        QCOMPARE(stretchOf(labels[i]), i + 1);
    }
    QVERIFY(labels[0]->x() < labels[1]->x());
    QVERIFY(labels[1]->x() < labels[2]->x());
}

void tst_MainWindow::existingObjectNameKept()
{
    // A plain QMainWindow, named before setupUi(): the form names the window "MainWindow" when it
    // has no name yet, and must leave this one alone.
    QMainWindow window;
    window.setObjectName("fenetre");
    Ui::MainWindow form;
    form.setupUi(&window);
    QCOMPARE(window.objectName(), QString("fenetre"));
}

void tst_MainWindow::containerStaysPut_data()
{
    // An invalid QSize in the second column means that no picture is opened. The rows with a
    // picture keep the window at the form's own 400 x 300, so that the picture is the one thing
    // that could move the container.
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QSize>("pictureSize");

    QTest::newRow("larger window") << QSize(900, 700) << QSize();
    QTest::newRow("smaller window") << QSize(200, 150) << QSize();
    QTest::newRow("picture larger than the container") << QSize(400, 300) << QSize(600, 500);
    QTest::newRow("picture smaller than the container") << QSize(400, 300) << QSize(60, 50);
}

void tst_MainWindow::containerStaysPut()
{
    QFETCH(QSize, windowSize);
    QFETCH(QSize, pictureSize);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (pictureSize.isValid()) {
        const QByteArray picture =
            bitmaps::filled(pictureSize.width(), pictureSize.height(), Qt::red);
        const QString path = bitmaps::writeIn(m_dir, "large.bmp", picture);
        choose(window, path);
        // The pixmap is cut to the container: 600 x 500 gives 401 x 241, while 60 x 50 keeps its
        // size.
        QCOMPARE(pictureOf(window).size(), pictureSize.boundedTo(QSize(401, 241)));
    }
    window.resize(windowSize);
    // Gives the event loop time to handle the resize, without which the old geometry would pass
    // unchanged.
    QTest::qWait(20);

    QCOMPARE(window.findChild<QWidget *>("formLayoutWidget")->geometry(), QRect(0, 0, 401, 241));
    QCOMPARE(window.findChild<QLabel *>("imageBMP")->pos(), QPoint(0, 0));
}

void tst_MainWindow::metaObject()
{
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QCOMPARE(meta.className(), "MainWindow");
    QCOMPARE(meta.superClass(), &QMainWindow::staticMetaObject);
    // The offset counts what the base classes declare, so the difference is the class's own: two
    // slots, and no signal or invokable method besides. The same comparison below shows that it
    // adds no property, enumerator or class info.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 2);
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);

    // In the order of their declaration, which is the order of the method indexes. The names
    // follow the on_object_signal pattern that QMetaObject::connectSlotsByName() looks for, so
    // renaming an action or a slot alone would break such a connection.
    const QByteArrayList slotNames{"on_actionQuitter_triggered", "on_actionOuvrir_triggered"};
    for (int i = 0; i < 2; ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.name(), slotNames[i]);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
        QCOMPARE(method.parameterCount(), 0);
        QCOMPARE(method.returnType(), int(QMetaType::Void));
    }
}

void tst_MainWindow::openAsksForOneBitmap()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The dialog's settings can be read only while it is open, so the checks run in the answer,
    // which then closes it without choosing a file.
    ModalAnswer<QFileDialog> fileDialog([&](QFileDialog *dialog) {
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->windowTitle(), QString("Ouvrir une image"));
        QCOMPARE(dialog->nameFilters(), QStringList{"Images (*.bmp)"});
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        dialog->reject();
    });
    window.findChild<QAction *>("actionOuvrir")->trigger();
    QVERIFY(fileDialog.answered());
}

void tst_MainWindow::quitEndsEventLoop_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Quitter") << "Quitter";
    QTest::newRow("Alt+X") << "Alt+X";
    QTest::newRow("close button") << "close button";
}

void tst_MainWindow::quitEndsEventLoop()
{
    QFETCH(QString, how);

    MainWindow window;
    window.show();
    // Alt+X is a shortcut, and shortcuts work in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A timer of 0 ms fires once exec() is running. Quitting before that would have no loop to
    // end, and exec() would then wait.
    QTimer::singleShot(0, &window, [&] {
        if (how == "Quitter") {
            window.findChild<QAction *>("actionQuitter")->trigger();
        } else if (how == "Alt+X") {
            QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
        } else {
            // What the window system sends when the user clicks the close button.
            QCloseEvent closeRequest;
            // The event goes to the QWindow, as one from the window system does, and not to the
            // widget. windowHandle() is null until the window has been created on screen, so
            // show() has to come first.
            QCoreApplication::sendEvent(window.windowHandle(), &closeRequest);
        }
    });
    // Keeps a quit that does not work from hanging the test: the loop then ends after 5 seconds
    // with 1, and the comparison with 0 fails.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window.isVisible());
}

void tst_MainWindow::openShowsValuesAndPicture()
{
    // Closes a warning should one appear, so that it cannot block the test; the last line checks
    // that none did.
    ModalAnswer<QMessageBox> message([](QMessageBox *box) { box->reject(); });
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    choose(window, bitmaps::writeIn(m_dir, "red.bmp", bitmaps::filled(5, 3, Qt::red)));
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, stored as 16, and 3
    // rows with the 54 bytes of headers make 102.
    QCOMPARE(statusTexts(window),
             (QStringList{"Largeur=5 pixels", "Hauteur=3 pixels", "Taille=102 octets"}));
    QCOMPARE(pictureOf(window).size(), QSize(5, 3));
    // The last column and row, which a picture cut short by one pixel would not have.
    QCOMPARE(pictureOf(window).toImage().pixelColor(4, 2), QColor(Qt::red));

    // Narrower and taller than the first, so that a value or a size kept from it would show. A row
    // of 2 pixels takes 6 bytes, stored as 8: 7 x 8 + 54 = 110.
    choose(window, bitmaps::writeIn(m_dir, "blue.bmp", bitmaps::filled(2, 7, Qt::blue)));
    QCOMPARE(statusTexts(window),
             (QStringList{"Largeur=2 pixels", "Hauteur=7 pixels", "Taille=110 octets"}));
    QCOMPARE(pictureOf(window).size(), QSize(2, 7));
    QCOMPARE(pictureOf(window).toImage().pixelColor(0, 0), QColor(Qt::blue));

    QVERIFY(!message.answered());
}

// Outside the test function because a Qt message handler is a plain function pointer: the lambda
// installed below cannot capture a local list.
static QStringList loggedMessages;

void tst_MainWindow::cancelChangesNothing()
{
    ModalAnswer<QMessageBox> message([](QMessageBox *box) { box->reject(); });
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    choose(window, bitmaps::writeIn(m_dir, "green.bmp", bitmaps::filled(4, 4, Qt::green)));
    const QStringList texts = statusTexts(window);
    // The cache key tells one pixmap from another even when their pixels are equal, so loading the
    // same picture again would be noticed too.
    const qint64 picture = pictureOf(window).cacheKey();

    loggedMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) {
            // The offscreen platform says this whenever a dialog shows.
            if (!text.contains("propagateSizeHints"))
                loggedMessages << text;
        });
    ModalAnswer<QFileDialog> fileDialog([](QFileDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    window.findChild<QAction *>("actionOuvrir")->trigger();
    // Put back before the first check, since a failing check returns at once and would leave the
    // handler in place for the tests that follow.
    qInstallMessageHandler(previous);

    QVERIFY(fileDialog.answered());
    QCOMPARE(statusTexts(window), texts);
    QCOMPARE(pictureOf(window).cacheKey(), picture);
    QVERIFY(!message.answered());
    QCOMPARE(loggedMessages, QStringList());
}

void tst_MainWindow::unreadableHeaderWarns_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<AfterChoice>("afterChoice");
    QTest::addColumn<QString>("reason");

    // A failure here ends the function before a row is added, rather than letting the pipe's row
    // fail for another reason.
    QVERIFY(m_pipe.isValid());

    const QByteArray pixel = bitmaps::filled(1, 1, Qt::red);
    // This file and the next have to exist when they are chosen, because the dialog accepts
    // existing files alone. They become missing, or a folder, through the third column.
    QTest::newRow("deleted after choosing") << bitmaps::writeIn(m_dir, "gone.bmp", pixel)
        << AfterChoice::Delete << "Ce fichier n'existe pas.";
    QTest::newRow("folder") << bitmaps::writeIn(m_dir, "folder.bmp", {})
        << AfterChoice::ReplaceWithFolder << "C'est un dossier.";
    QTest::newRow("named pipe") << m_pipe.path() << AfterChoice::Nothing << "pas un fichier ordinaire";
    QTest::newRow("device") << deviceFile() << AfterChoice::Nothing << "pas un fichier ordinaire";
    QTest::newRow("empty") << bitmaps::writeIn(m_dir, "empty.bmp", {}) << AfterChoice::Nothing
        << "Le fichier est vide.";
    // The size, at offsets 2 to 5, is there, but the width, at 18 to 21, is cut after two bytes
    // and the height is missing. The text has to give the length found, 20.
    const QByteArray shortHeader = bitmaps::header(921654, 640, 480).left(20);
    QTest::newRow("20 bytes") << bitmaps::writeIn(m_dir, "short.bmp", shortHeader)
        << AfterChoice::Nothing << "Il ne contient que 20 octets";

    const QString locked = bitmaps::writeIn(m_dir, "locked.bmp", pixel);
    // Takes every permission away. The file stays in its folder, so the dialog still accepts it
    // and the open itself is what fails.
    QFile::setPermissions(locked, {});
    QTest::newRow("unreadable") << locked << AfterChoice::Nothing << "le droit de lire";
}

void tst_MainWindow::unreadableHeaderWarns()
{
    QFETCH(QString, path);
    QFETCH(AfterChoice, afterChoice);
    QFETCH(QString, reason);

    if (QTest::currentDataTag() == QLatin1String("unreadable") && readsWithoutReadPermission())
        QSKIP("root reads any file, and on Windows QFile::setPermissions() cannot forbid reading");
    if (onWindows && (QTest::currentDataTag() == QLatin1String("named pipe")
                      || QTest::currentDataTag() == QLatin1String("device")))
        QSKIP("Windows' devices and named pipes are no files in folders: the file dialog refuses them");

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A yellow picture to lose: its texts and its cache key are compared again after the warning.
    choose(window, bitmaps::writeIn(m_dir, "shown.bmp", bitmaps::filled(6, 2, Qt::yellow)));
    const QStringList texts = statusTexts(window);
    const qint64 picture = pictureOf(window).cacheKey();

    QString warning;
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        QCOMPARE(box->windowTitle(), QString("Tavrel"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        // Copied for the checks after the box has closed, when its text can no longer be asked
        // for.
        warning = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // Both other choices start by removing the file, since mkdir() fails while a file holds the
    // name.
    choose(window, path, [&] {
        if (afterChoice != AfterChoice::Nothing)
            QVERIFY(QFile::remove(path));
        if (afterChoice == AfterChoice::ReplaceWithFolder)
            QVERIFY(QDir().mkdir(path));
    });

    QVERIFY(message.answered());
    // Long paths are shortened in their middle; the file's own name stays.
    QVERIFY2(warning.contains(QFileInfo(path).fileName()), qPrintable(warning));
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    // The failed open leaves the earlier values and the very same pixmap, not an equal one.
    QCOMPARE(statusTexts(window), texts);
    QCOMPARE(pictureOf(window).cacheKey(), picture);
}

// A file rewritten with the same size and modification time, as `cp -p` or a
// quick second save leave it, shows its new picture.
void tst_MainWindow::rewrittenFileShowsNewPicture()
{
    MainWindow window;
    // Both pictures are 32 x 16 at the same depth, so the two files have the same length and
    // differ in their pixels alone.
    const QString path = bitmaps::writeIn(m_dir, "rewritten.bmp", bitmaps::filled(32, 16, Qt::red));
    const QDateTime written = QFileInfo(path).lastModified();
    QVERIFY(window.loadFile(path));
    QCOMPARE(pictureOf(window).toImage().pixelColor(0, 0), QColor(Qt::red));

    bitmaps::writeIn(m_dir, "rewritten.bmp", bitmaps::filled(32, 16, Qt::blue));
    QFile file(path);
    // setFileTime() needs an open file. ReadWrite keeps the contents, where WriteOnly by itself
    // would empty the file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();
    // Makes sure that the time really was put back; otherwise the two files would differ by it and
    // the test would prove nothing.
    QCOMPARE(QFileInfo(path).lastModified(), written);

    QVERIFY(window.loadFile(path));
    // A cache that knew pictures by path, length and time would still give red here.
    QCOMPARE(pictureOf(window).toImage().pixelColor(0, 0), QColor(Qt::blue));
}

void tst_MainWindow::warningTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("parts");

    // The three fields read are the size at offset 2, the width at 18 and the height at 22, each
    // of 4 bytes, so the last ends at 26. The row of 25 bytes is the longest file that is still
    // too short.
    const QByteArray header = bitmaps::header(921654, 640, 480);
    const QString threeFields = "la taille du fichier, la largeur et la hauteur de l'image.";
    QTest::newRow("empty") << "empty.bmp" << QByteArray() << QStringList{"Le fichier est vide."};
    // One byte has its own wording, "qu'un octet", where larger counts read "que 25 octets".
    QTest::newRow("1 byte") << "one.bmp" << header.left(1)
        << QStringList{"Il ne contient qu'un octet,", "au moins 26", threeFields};
    QTest::newRow("25 bytes") << "almost.bmp" << header.left(25)
        << QStringList{"Il ne contient que 25 octets,", "au moins 26", threeFields};
    // 196 letters and the extension. The name is cut in its middle, so both its start and its
    // extension have to remain around the ellipsis.
    QTest::newRow("200 characters, no space") << QString(196, 'n') + ".bmp" << header.left(2)
        << QStringList{"nnnn", "…", "nnnn.bmp", "que 2 octets"};
    // The line break is shown as a question mark, which keeps the name on one line.
    QTest::newRow("line break") << "deux\nlignes.bmp" << header.left(3)
        << QStringList{"x?lignes.bmp", "que 3 octets"};
    // The tag has to appear as typed; read as rich text, it would vanish and turn the name bold.
    QTest::newRow("markup") << "<b>gras.bmp" << header.left(4)
        << QStringList{"<b>gras.bmp", "que 4 octets"};
}

// The warning names the file on one line and explains, whatever the name.
void tst_MainWindow::warningTexts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, parts);

    if (onWindows && (name.contains('\n') || name.contains('<')))
        QSKIP("Windows allows no line break and no < in a file name");

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = bitmaps::writeIn(m_dir, name, bytes);
    QString text;
    QSize boxSize;
    Qt::TextFormat format = Qt::AutoText;
    int nameWidth = 0, textWidth = 0;
    // Everything is measured while the box is open and laid out, since it is gone once loadFile()
    // returns. The label is found by the object name that QMessageBox gives it.
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        text = box->text();
        boxSize = box->size();
        format = box->textFormat();
        const auto *label = box->findChild<QLabel *>("qt_msgbox_label");
        // The name is the second line of the text; its width in the label's own font is compared
        // below with the room that the label has.
        nameWidth = label->fontMetrics().horizontalAdvance(text.section('\n', 1, 1));
        textWidth = label->contentsRect().width();
        box->reject();
    });
    QVERIFY(!window.loadFile(path));

    QVERIFY(message.answered());
    for (const QString &part : parts)
        QVERIFY2(text.contains(part), qPrintable(text));
    // Four lines for each name: a line break let through from the file's name would make a fifth.
    QCOMPARE(text.split('\n').size(), 4);
    QCOMPARE(format, Qt::PlainText);
    // The name is shortened to a width that the box need not wrap.
    QVERIFY2(nameWidth <= textWidth, qPrintable(QString("%1 > %2 px").arg(nameWidth).arg(textWidth)));
    // Even the name of 200 characters must not stretch the box beyond half of the usable screen
    // width.
    const int halfScreen = window.screen()->availableGeometry().width() / 2;
    QVERIFY2(boxSize.width() <= halfScreen, qPrintable(QString("%1 px").arg(boxSize.width())));
}

void tst_MainWindow::undecodablePictureSaysSo()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    choose(window, bitmaps::writeIn(m_dir, "shown.bmp", bitmaps::filled(6, 2, Qt::yellow)));

    // Any name is accepted, and any file's first bytes are shown as a header.
    choose(window, bitmaps::writeIn(m_dir, "notes.txt", "abcdefghijklmnopqrstuvwxyz0123456789"));
    // The letters are read as little-endian numbers at the header's offsets: "cdef" at 2 is
    // 0x66656463, or 1717920867, "stuv" at 18 is 1987409011 and "wxyz" at 22 is 2054781047. The
    // size shown is the one the header claims, not the 36 bytes of the file.
    QCOMPARE(statusTexts(window), (QStringList{"Largeur=1987409011 pixels",
                                               "Hauteur=2054781047 pixels",
                                               "Taille=1717920867 octets"}));
    auto *image = window.findChild<QLabel *>("imageBMP");
    QVERIFY(shownPixmap(image).isNull());
    QVERIFY2(image->text().contains("Image illisible"), qPrintable(image->text()));

    // A good picture afterwards takes the place of the text, so nothing of the failure stays in
    // the label.
    choose(window, bitmaps::writeIn(m_dir, "again.bmp", bitmaps::filled(6, 2, Qt::yellow)));
    QVERIFY(image->text().isEmpty());
    QCOMPARE(shownPixmap(image).size(), QSize(6, 2));
}

void tst_MainWindow::reasonFitsImageArea_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A sound bitmap but for the bit count at offset 28, set to 12, which is not a depth that
    // bitmaps have.
    QByteArray twelveBits = bitmaps::filled(30, 20, Qt::red);
    bitmaps::putLe16(twelveBits, 28, 12);
    QTest::newRow("BMP variant") << twelveBits;
    // The file ends with its 54 bytes of headers, where the first row would start.
    QTest::newRow("no visible row in the file") << bitmaps::header(54, 3000000, 2000000);
    // A negative height is allowed and means rows from the top down, but a negative width has no
    // meaning.
    QTest::newRow("damaged") << bitmaps::header(54, -30, 20);
}

// The whole reason shows inside the image area, however long it is.
void tst_MainWindow::reasonFitsImageArea()
{
    QFETCH(QByteArray, bytes);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // loadFile() succeeds here, since the header's fields can be read; the label then says why
    // there is no picture.
    QVERIFY(window.loadFile(bitmaps::writeIn(m_dir, "reason.bmp", bytes)));
    auto *image = window.findChild<QLabel *>("imageBMP");
    QVERIFY2(image->text().startsWith("Image "), qPrintable(image->text()));
    // The layout places the label anew from the event loop.
    QCoreApplication::processEvents();

    const QRect area = window.findChild<QWidget *>("formLayoutWidget")->rect();
    // The label itself has to lie inside the container; its text is measured separately, as it
    // could overflow a label that fits.
    QVERIFY2(area.contains(image->geometry()), qPrintable(QString("%1 x %2 at %3, %4")
        .arg(image->width()).arg(image->height()).arg(image->x()).arg(image->y())));
    // Measures the text wrapped and aligned as in the label. The rectangle grows past
    // contentsRect() when the lines need more height, or one word more width, than there is.
    const QRect textRect = image->fontMetrics().boundingRect(
        image->contentsRect(), Qt::TextWordWrap | int(image->alignment()), image->text());
    QVERIFY2(image->contentsRect().contains(textRect), qPrintable(image->text()));
}

void tst_MainWindow::noBusyCursorLeft_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("picture")
        << bitmaps::writeIn(m_dir, "busy.bmp", bitmaps::filled(300, 200, Qt::gray));
    // 100 bytes are enough for the header's fields but are no bitmap, so the label shows a text.
    // The 2 bytes of the next row stop sooner, with a warning box.
    QTest::newRow("undecodable picture")
        << bitmaps::writeIn(m_dir, "busy.txt", QByteArray(100, 'x'));
    QTest::newRow("unreadable header") << bitmaps::writeIn(m_dir, "busy-short.bmp", "BM");
}

void tst_MainWindow::noBusyCursorLeft()
{
    QFETCH(QString, path);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Set while the box is open, because a busy cursor put back after the warning would otherwise
    // go unseen. It stays false in the rows where no box appears.
    bool busyDuringWarning = false;
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        busyDuringWarning = QGuiApplication::overrideCursor() != nullptr;
        box->reject();
    });
    window.loadFile(path);

    QVERIFY(!busyDuringWarning);
    // Override cursors are stacked, so one that was set and not restored on some path would still
    // be found here.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
