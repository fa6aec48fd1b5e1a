/*
 * Tests the inspector through the real main window: each test builds its own Inspected, opens
 * files made byte by byte, triggers the properties action and reads the resulting widgets, found
 * by object name. Header results are expected as soon as an open returns, while what the pixel
 * data tells comes later, announced by Inspector::streamChecked, so tests of it must let the event
 * loop run. The tests share one temporary folder and the two bitmaps that initTestCase() writes
 * there before the other tests and their data functions run.
 */
#include "bitmaps.h"
#include "inspector.h"
#include "inspectorwindow.h"
#include "mainwindow.h"
#include "reportformats.h"
#include "reportreader.h"
#include "windowsupport.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The main window with its inspector, as the window's main function sets them up.
struct Inspected
{
    // `window` is declared before `inspector`, so it is fully built when install() receives it;
    // swapping the two members would hand over a window not yet constructed. The inspector is held
    // as a plain pointer and is not deleted here.
    Inspected() :
        inspector(Inspector::install(window))
    {
        window.show();
    }

    QAction *action() const { return window.findChild<QAction *>("actionProprietes"); }
    // Null until the action has been triggered for the first time: opening a file alone does not
    // create the inspector's window, as action() checks.
    InspectorWindow *inspectorWindow() const { return window.findChild<InspectorWindow *>(); }

    // Opens the file as the open command does, answering its warning if any.
    bool open(const QString &path)
    {
        // Set up before loadFile(), because a modal box run inside that call would keep it from
        // returning until somebody accepts it.
        ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->accept(); });
        return window.loadFile(path);
    }

    MainWindow window;
    Inspector *inspector;
};

// The texts of one column from top to bottom, so that an index in the list is also a row number in
// the table. Each cell must hold an item, since the item is used without a null check.
QStringList column(const QTableWidget *table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, column)->text();
    return texts;
}

QTableWidget *fieldsTable(const InspectorWindow *window)
{
    return window->findChild<QTableWidget *>("fields");
}

// The value shown for the field of that conventional name.
QString shownValue(const InspectorWindow *window, const QString &conventionalName)
{
    // Column 3 of the fields table holds the conventional name and column 4 the value. A name that
    // is not listed gives row -1 and an empty string, so a comparison fails with a readable
    // message instead of reading a null item.
    const QTableWidget *fields = fieldsTable(window);
    const int row = int(column(fields, 3).indexOf(conventionalName));
    return row < 0 ? QString() : fields->item(row, 4)->text();
}

// The anomalies listed: their codes, which their sentences show on hover.
QStringList anomalyCodes(const InspectorWindow *window)
{
    const auto *list = window->findChild<QListWidget *>("anomalies");
    QStringList codes;
    for (int row = 0; row < list->count(); ++row)
        codes << list->item(row)->toolTip();
    return codes;
}

QString firstAnomalyText(const InspectorWindow *window)
{
    // A report without anomalies still fills one line, "Aucune anomalie.", so tests compare this
    // text rather than expect an empty list.
    const auto *list = window->findChild<QListWidget *>("anomalies");
    return list->count() ? list->item(0)->text() : QString();
}

// A 2 x 2 bitmap of 8-bit pixels with a 4-colour palette and these pixels.
QByteArray paletteBitmap(quint32 compression, const QByteArray &pixels, int paletteSize = 4)
{
    bitmaps::Parts parts;
    parts.width = 2;
    parts.height = 2;
    parts.bitsPerPixel = 8;
    parts.compression = compression;
    for (int i = 0; i < paletteSize; ++i)
        parts.palette << qRgb(i * 60, 255 - i * 60, 0);
    // Written out because 0 would stand for a full palette of 256 colours at 8 bits per pixel,
    // more than the file holds.
    parts.coloursUsed = quint32(paletteSize);
    parts.pixels = pixels;
    return bitmaps::assemble(parts);
}

} // namespace

class tst_Inspector : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void action();
    void followsOpens_data();
    void followsOpens();
    void notABitmap();
    void anomalyShowsField_data();
    void anomalyShowsField();
    void copy();
    void longTextsReadWhole();
    void accessibleNames();
    void fileTextIsNotMarkup();
    void streamCheck_data();
    void streamCheck();
    void newerOpenDropsStreamCheck();

private:
    QTemporaryDir m_dir;
    QString m_small;
    QString m_tall;
};

void tst_Inspector::initTestCase()
{
    // Checked first because writeIn() ends the whole program through qFatal() when it cannot
    // write.
    QVERIFY(m_dir.isValid());
    m_small = bitmaps::writeIn(m_dir, "small.bmp", bitmaps::filled(5, 3, Qt::red));
    // Two rows of two indices, each padded to 4 bytes: the bottom row is 0, 1 and the top row 2,
    // 3, so each of the four palette entries is used.
    m_tall = bitmaps::writeIn(m_dir, "tall.bmp", paletteBitmap(0, QByteArray::fromHex("00010000" "02030000")));
}

void tst_Inspector::action()
{
    Inspected inspected;
    QAction *action = inspected.action();
    QVERIFY(action);
    QCOMPARE(action->text(), QString("Propriétés…"));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Return));

    // Open, then the properties, then quit, each group apart.
    const auto *menu = inspected.window.findChild<QMenu *>("menu_Fichier");
    QStringList entries;
    for (const QAction *entry : menu->actions())
        entries << (entry->isSeparator() ? QString("-") : entry->objectName());
    QCOMPARE(entries, (QStringList{"actionOuvrir", "-", "actionProprietes", "-", "actionQuitter"}));

    // Nothing to show before a file is open, nor after an open that failed.
    QVERIFY(!action->isEnabled());
    QVERIFY(!inspected.open(m_dir.filePath("missing.bmp")));
    QVERIFY(!action->isEnabled());

    QVERIFY(inspected.open(m_small));
    QVERIFY(action->isEnabled());
    QVERIFY(!inspected.inspectorWindow());
    // A shortcut only fires in the active window, so the key press has to wait for the activation.
    inspected.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&inspected.window));
    QTest::keyClick(&inspected.window, Qt::Key_Return, Qt::AltModifier);
    InspectorWindow *window = inspected.inspectorWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!window->isModal());
    QCOMPARE(window->windowTitle(), QString("small.bmp"));
}

void tst_Inspector::followsOpens_data()
{
    QTest::addColumn<QString>("failing");

    QTest::newRow("missing file") << m_dir.filePath("missing.bmp");
    QTest::newRow("folder") << m_dir.path();
    QTest::newRow("empty file") << bitmaps::writeIn(m_dir, "empty.bmp", QByteArray());
    // The cut keeps the "BM" signature and the width but falls inside the height field, which
    // takes bytes 22 to 25: its last byte is gone.
    QTest::newRow("25 bytes") << bitmaps::writeIn(m_dir, "short.bmp", bitmaps::filled(5, 3, Qt::red).left(25));
}

void tst_Inspector::followsOpens()
{
    QFETCH(QString, failing);

    Inspected inspected;
    QVERIFY(inspected.open(m_small));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    QCOMPARE(window->windowTitle(), QString("small.bmp"));
    QCOMPARE(shownValue(window, "biWidth"), QString("5"));
    QCOMPARE(shownValue(window, "biBitCount"), QString("24"));

    // A new open, whichever way it comes, shows the new file at once.
    QVERIFY(inspected.open(m_tall));
    // The action is not triggered again: the open alone must refresh the window that is already
    // showing.
    QCOMPARE(window->windowTitle(), QString("tall.bmp"));
    QCOMPARE(shownValue(window, "biWidth"), QString("2"));
    QCOMPARE(shownValue(window, "biBitCount"), QString("8"));
    QCOMPARE(window->findChild<QListWidget *>("palette")->count(), 4);

    // One that fails changes nothing.
    const QStringList fields = column(fieldsTable(window), 4);
    // The texts are copied out of the tables before the failing open, so that the comparison
    // afterwards is with the old content and not with the same live items.
    const QStringList ranges = column(window->findChild<QTableWidget *>("ranges"), 4);
    QVERIFY(!inspected.open(failing));
    QCOMPARE(window->windowTitle(), QString("tall.bmp"));
    QCOMPARE(column(fieldsTable(window), 4), fields);
    QCOMPARE(column(window->findChild<QTableWidget *>("ranges"), 4), ranges);

    // Closed, it shows the window's last file when it comes back.
    window->close();
    // Opens made while the inspector is closed count too, and the file to come back with is the
    // last one that opened, not the last one tried. The same `window` pointer is used afterwards,
    // so closing must hide the window and not delete it.
    QVERIFY(inspected.open(m_small));
    QVERIFY(!inspected.open(failing));
    inspected.action()->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QString("small.bmp"));
    QCOMPARE(shownValue(window, "biWidth"), QString("5"));
}

void tst_Inspector::notABitmap()
{
    // The window shows a PNG named .bmp; the inspector says why it has no
    // headers to show, and shows the next bitmap again.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString png = bitmaps::writeIn(m_dir, "picture.bmp", bitmaps::encoded(image, "png"));
    Inspected inspected;
    QVERIFY(inspected.open(m_small));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();

    QVERIFY(inspected.open(png));
    QCOMPARE(window->windowTitle(), QString("picture.bmp"));
    const auto *error = window->findChild<QLabel *>("error");
    QVERIFY(error->isVisible());
    QVERIFY2(error->text().contains("BM"), qPrintable(error->text()));
    // The fields of small.bmp, shown just before, must be gone, and with no report to copy the
    // button is disabled.
    QCOMPARE(fieldsTable(window)->rowCount(), 0);
    QCOMPARE(window->findChild<QPushButton *>("copy")->isEnabled(), false);

    QVERIFY(inspected.open(m_small));
    QVERIFY(!error->isVisible());
    QCOMPARE(shownValue(window, "biWidth"), QString("5"));
    QCOMPARE(window->findChild<QPushButton *>("copy")->isEnabled(), true);
}

void tst_Inspector::anomalyShowsField_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("field");

    const QByteArray good = bitmaps::filled(3, 2, Qt::green);
    // Patches a copy of the good bitmap, so the rows do not affect each other. Offsets count from
    // the start of the file; a size of 2 writes 16 bits, another size 32.
    auto changed = [&good](int offset, int size, quint32 value) {
        QByteArray bytes = good;
        if (size == 2)
            bitmaps::putLe16(bytes, offset, quint16(value));
        else
            bitmaps::putLe32(bytes, offset, value);
        return bytes;
    };
    // The good file has 54 + 2 * 12 = 78 bytes, each row of 3 pixels taking 9 bytes padded to 12,
    // so a size field of 1000 cannot match. The files of all these rows must still open in the
    // main window, or the test stops before it reaches the inspector.
    QTest::newRow("file size") << changed(2, 4, 1000) << "file-size-mismatch" << "bfSize";
    QTest::newRow("reserved") << changed(8, 2, 7) << "reserved-not-zero" << "bfReserved2";
    QTest::newRow("width") << changed(18, 4, quint32(-3)) << "width-not-positive" << "biWidth";
    QTest::newRow("planes") << changed(26, 2, 3) << "planes-not-one" << "biPlanes";
    QTest::newRow("compression") << changed(30, 4, 9) << "unknown-compression" << "biCompression";
}

void tst_Inspector::anomalyShowsField()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    QFETCH(QString, field);

    Inspected inspected;
    QVERIFY(inspected.open(bitmaps::writeIn(m_dir, "anomaly.bmp", bytes)));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *sections = window->findChild<QTabWidget *>("sections");
    auto *fields = fieldsTable(window);
    // Starts from a section other than the fields, which are at index 1, so that finding them
    // current afterwards proves the click brought them up.
    sections->setCurrentIndex(0);

    const int row = int(anomalyCodes(window).indexOf(code));
    QVERIFY2(row >= 0, qPrintable(anomalyCodes(window).join(' ')));
    auto *list = window->findChild<QListWidget *>("anomalies");
    // visualItemRect() answers in the viewport's coordinates, so the click is sent to the viewport
    // and not to the list itself.
    const QRect item = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());

    QCOMPARE(sections->currentWidget(), fields);
    const QList<QTableWidgetItem *> selected = fields->selectedItems();
    QVERIFY(!selected.isEmpty());
    QCOMPARE(fields->item(selected.first()->row(), 3)->text(), field);

    // Chosen again after another section was shown, it shows its field again.
    sections->setCurrentIndex(0);
    // The item is already the current one, so this click changes no current row; the list must
    // react to the click itself, not only to a change of item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    QCOMPARE(sections->currentWidget(), fields);
}

// A cell cut by its column shows its whole text on hover, and the chosen
// field's meaning stands whole below the tables.
void tst_Inspector::longTextsReadWhole()
{
    Inspected inspected;
    QVERIFY(inspected.open(bitmaps::writeIn(m_dir, "long.bmp", bitmaps::filled(4, 4, Qt::yellow))));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    window->resize(500, 400);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *meaning = window->findChild<QLabel *>("fieldMeaning");
    QVERIFY(!meaning->isVisible());

    for (const char *name : {"ranges", "fields"}) {
        const QTableWidget *table = window->findChild<QTableWidget *>(name);
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem *item = table->item(row, column);
                // Tooltips hold the cell's text in its HTML-escaped form, so the text is escaped
                // before the search: a "<" in a cell is looked for as "&lt;". Empty cells need no
                // tooltip.
                QVERIFY(item->text().isEmpty() || item->toolTip().contains(item->text().toHtmlEscaped()));
            }
        }
    }
    QTableWidget *fields = fieldsTable(window);
    const int row = int(column(fields, 3).indexOf("biCompression"));
    fields->selectRow(row);
    // The label follows the selection: hidden with no field chosen, shown by selectRow() and
    // hidden again by clearSelection().
    QVERIFY(meaning->isVisible());
    const QString whole = fields->item(row, 5)->text();
    QVERIFY(meaning->text().startsWith("biCompression ("));
    QVERIFY(meaning->text().endsWith(" : " + whole));
    QVERIFY(meaning->wordWrap());
    fields->clearSelection();
    QVERIFY(!meaning->isVisible());
}

// Assistive technology names the tabs' contents and the lists.
void tst_Inspector::accessibleNames()
{
    Inspected inspected;
    QVERIFY(inspected.open(bitmaps::writeIn(m_dir, "named.bmp", bitmaps::filled(4, 4, Qt::yellow))));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    // Pairs of a widget's object name and the name that a screen reader gets for it.
    const QList<QPair<const char *, QString>> names{
        {"sections", QString::fromUtf8("Sections du rapport")},
        {"ranges", QString::fromUtf8("La structure du fichier")},
        {"fields", QString::fromUtf8("Les champs")},
        {"masks", QString::fromUtf8("Les masques")},
        {"palette", QString::fromUtf8("La palette")},
        {"colourSpace", QString::fromUtf8("L'espace de couleur")},
        {"anomalies", QString::fromUtf8("Les anomalies")},
        {"copy", QString::fromUtf8("Copier")},
    };
    for (const auto &name : names) {
        QWidget *widget = window->findChild<QWidget *>(name.first);
        // The messages carry the object name, since a failure inside the loop would not otherwise
        // say which widget it concerns.
        QVERIFY2(widget, name.first);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, name.first);
        QCOMPARE(accessible->text(QAccessible::Name), name.second);
    }
    auto *tabs = window->findChild<QTabWidget *>("sections");
    QCOMPARE(tabs->tabText(1), QString("Les champs"));
}

void tst_Inspector::copy()
{
    QByteArray bytes = bitmaps::filled(4, 4, Qt::yellow);
    // Sets the first reserved field of the file header, at byte 6, so that this report has an
    // anomaly from its headers alone.
    bitmaps::putLe16(bytes, 6, 1);
    const QString odd = bitmaps::writeIn(m_dir, "odd.bmp", bytes);
    // Two coded lines with no end-of-bitmap code after them, which only the reading of the pixel
    // data can reveal.
    const QString endless =
        bitmaps::writeIn(m_dir, "endless.bmp", paletteBitmap(1, QByteArray::fromHex("02010000" "02020000")));

    Inspected inspected;
    QVERIFY(inspected.open(odd));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    auto *copyButton = window->findChild<QPushButton *>("copy");

    // The whole report, with what the pixels told once they have been read.
    for (const QString &path : {odd, m_tall, endless}) {
        QVERIFY(inspected.open(path));
        // A copy made before the check is over would lack what the pixels told and differ from the
        // text expected below.
        QTRY_VERIFY(!inspected.inspector->isChecking());
        // Emptied so that a text left by the previous file cannot pass for a new copy.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(copyButton, Qt::LeftButton);

        HeaderReport report;
        QString error;
        // The expected text is built apart from the window, by the same two steps: the headers are
        // read first, then checkStream() completes that report from the pixels.
        QVERIFY(ReportReader::read(path, &report, &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(ReportReader::checkStream(file, report));
        QCOMPARE(QGuiApplication::clipboard()->text(), reportText(report));
    }
    // The clipboard still holds the last report copied, so `endless` has to stay last in the list
    // above.
    QVERIFY(QGuiApplication::clipboard()->text().contains("fin d'image"));
}

void tst_Inspector::fileTextIsNotMarkup()
{
    // The name of a linked profile is the file's to choose: shown as it
    // stands, it neither loads an image nor hides itself.
    bitmaps::Parts parts;
    parts.infoHeaderSize = 124;
    // One row of one 24-bit pixel: 3 bytes padded to 4.
    parts.pixels = QByteArray(4, '\0');
    parts.colourSpace = bitmaps::profileLinked;
    // The length is given because the constructor would otherwise stop at the first zero byte. The
    // 28 bytes are the 26 characters of the name, the zero written in the literal and the
    // literal's own terminator.
    parts.profile = QByteArray("<img src=\"linked.png\">.icc\0", 28);
    Inspected inspected;
    QVERIFY(inspected.open(bitmaps::writeIn(m_dir, "linked.bmp", bitmaps::assemble(parts))));
    inspected.action()->trigger();

    const QLabel *named = nullptr;
    const auto *page = inspected.inspectorWindow()->findChild<QWidget *>("colourSpace");
    for (const QLabel *label : page->findChildren<QLabel *>()) {
        if (label->text().contains("linked.png"))
            named = label;
    }
    QVERIFY(named);
    QVERIFY(named->text().contains("<img src=\"linked.png\">.icc"));
    // A label left to detect its format could take the tag for rich text, so the format has to be
    // set as well as the text.
    QCOMPARE(named->textFormat(), Qt::PlainText);
}

void tst_Inspector::streamCheck_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("codes");

    // Each row: two pixels, then an end of line.
    QTest::newRow("RLE8 without end of bitmap")
        << paletteBitmap(1, QByteArray::fromHex("02010000" "02020000")) << QStringList{"stream-no-end-of-bitmap"};
    // The data stops after one run of two pixels, with the second line and the closing code still
    // to come.
    QTest::newRow("RLE8 ending early")
        << paletteBitmap(1, QByteArray::fromHex("0201")) << QStringList{"stream-ends-early"};
    // The first run draws 5 pixels in a picture 2 wide, 3 too many; the rest of the stream is
    // regular and ends with 00 01.
    QTest::newRow("RLE8 drawing past the picture")
        << paletteBitmap(1, QByteArray::fromHex("05010000" "02020000" "0001"))
        << QStringList{"stream-draws-past-picture"};
    // The palette has entries 0 and 1 only, and the last pixel of the top row uses index 3.
    QTest::newRow("rows using colours past the palette")
        << paletteBitmap(0, QByteArray::fromHex("00010000" "00030000"), 2) << QStringList{"palette-short"};
    QTest::newRow("RLE8 as it should be")
        << paletteBitmap(1, QByteArray::fromHex("02010000" "02020000" "0001")) << QStringList();
}

void tst_Inspector::streamCheck()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, codes);

    Inspected inspected;
    // The spy must exist before the open that starts the check, or it could miss the signal.
    QSignalSpy checked(inspected.inspector, &Inspector::streamChecked);
    QVERIFY(inspected.open(bitmaps::writeIn(m_dir, "stream.bmp", bytes)));
    inspected.action()->trigger();
    InspectorWindow *window = inspected.inspectorWindow();
    // Read before the wait, while the list holds only what the headers told: an expected code
    // already there would not show that the check found it.
    const QStringList before = anomalyCodes(window);
    for (const QString &code : codes)
        QVERIFY(!before.contains(code));

    // wait() only counts a signal emitted after it is called and gives up after its time limit, so
    // nothing before it should wait for the check.
    QVERIFY(checked.wait());
    const QStringList after = anomalyCodes(window);
    for (const QString &code : codes)
        QVERIFY2(after.contains(code), qPrintable(after.join(' ')));
    // With no codes expected, both loops above check nothing, so this line is the whole test of
    // that row.
    if (codes.isEmpty())
        QCOMPARE(firstAnomalyText(window), QString("Aucune anomalie."));
    QCOMPARE(window->findChild<QLabel *>("checkingStream")->text(), QString());
}

void tst_Inspector::newerOpenDropsStreamCheck()
{
    // One line out of two and no end-of-bitmap code: if the result of this file reached the
    // window, the list would show an anomaly.
    const QString bad = bitmaps::writeIn(m_dir, "bad.bmp", paletteBitmap(1, QByteArray::fromHex("02010000")));
    const QString good =
        bitmaps::writeIn(m_dir, "good.bmp", paletteBitmap(1, QByteArray::fromHex("02010000" "02020000" "0001")));
    Inspected inspected;
    QSignalSpy checked(inspected.inspector, &Inspector::streamChecked);
    QVERIFY(inspected.open(bad));
    inspected.action()->trigger();
    // Opened with no wait in between, so the check of the first file is overtaken by the second
    // open.
    QVERIFY(inspected.open(good));

    QVERIFY(checked.wait());
    // Runs the event loop a little longer, so that a late result of the first file would arrive
    // and raise the count to 2.
    QTest::qWait(100);
    QCOMPARE(checked.count(), 1);
    InspectorWindow *window = inspected.inspectorWindow();
    QCOMPARE(window->windowTitle(), QString("good.bmp"));
    QCOMPARE(firstAnomalyText(window), QString("Aucune anomalie."));
}

QTEST_MAIN(tst_Inspector)
#include "tst_inspector.moc"
