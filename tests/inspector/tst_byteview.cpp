/*
 * Drives a ByteView through changes of state and compares its painted pixels with those of a
 * second view set up from nothing in the same state. mapOf() reads a file's headers into the
 * ByteMap a view is given, and show() gives either view the same size, file, offsets, selection
 * and scroll position, so that their images can be compared pixel by pixel. The last test samples
 * corners that the lines of a short file do not reach.
 */
#include "bytemap.h"
#include "byteview.h"
#include "bitmapformat.h"
#include "reportreader.h"

#include "bitmaps.h"

#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

// The byte view keeps the lines it painted; what it paints must still be
// what a view made afresh in the same state paints.
class tst_ByteView : public QObject
{
    Q_OBJECT

private slots:
    void paintsTheStateItIsIn_data();
    void paintsTheStateItIsIn();
    void areaPastTheLinesIsBlank();
};

namespace {

std::shared_ptr<const ByteMap> mapOf(const QString &path)
{
    QFile file(path);
    HeaderReport report;
    BitmapFormat format;
    QString error;
    // The order matters: reading the report may move the file position, so the file goes back to 0
    // before the format is read. A step that fails gives a null map.
    if (!file.open(QIODevice::ReadOnly) || !ReportReader::read(file, &report, &error) || !file.seek(0)
        || BitmapFormat::read(file, &format) != BitmapFormat::Status::Read)
        return nullptr;
    return std::make_shared<const ByteMap>(report, format);
}

// A 24-bit picture whose pixels' bytes count up from `first`.
QByteArray counting(int first)
{
    QImage image(8, 12, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // qRgb() keeps the low 8 bits of a channel, so the count wraps: with `first` 0 the
            // bottom row starts at 11 * 8 * 3 = 264, stored as 8.
            const int value = first + (y * image.width() + x) * 3;
            image.setPixel(x, y, qRgb(value + 2, value + 1, value));
        }
    }
    return bitmaps::fromImage(image);
}

struct State
{
    qint64 first = 20;
    qint64 last = 25;
    bool decimal = false;
    qint64 top = 0;
};

// False when the view cannot be shown.
bool show(ByteView &view, const QString &path, const State &state)
{
    view.resize(520, 160);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return false;
    view.setFile(path, mapOf(path));
    view.setDecimalOffsets(state.decimal);
    view.setSelection(state.first, state.last);
    view.scrollToOffset(state.top);
    return true;
}

} // namespace

void tst_ByteView::paintsTheStateItIsIn_data()
{
    QTest::addColumn<QString>("change");

    QTest::newRow("the file's bytes rewritten") << "rewritten";
    QTest::newRow("another selection") << "selection";
    QTest::newRow("no selection") << "cleared";
    QTest::newRow("decimal offsets") << "decimal";
    QTest::newRow("a line down") << "scrolled";
}

void tst_ByteView::paintsTheStateItIsIn()
{
    QFETCH(QString, change);

    QTemporaryDir dir;
    const QString path = bitmaps::writeIn(dir, "counting.bmp", counting(0));
    State state;
    ByteView view;
    QVERIFY(show(view, path, state));
    const QImage before = view.viewport()->grab().toImage();

    if (change == "rewritten") {
        // The size (54 + 288 = 342 bytes) and the headers stay the same, so the earlier map still
        // fits; setFile() is not called again to announce the new bytes.
        QVERIFY(bitmaps::write(path, counting(100)));
    } else if (change == "selection") {
        state.first = state.last = 70;
    } else if (change == "cleared") {
        state.first = state.last = -1;
    } else if (change == "decimal") {
        state.decimal = true;
    } else {
        state.top = 16;
    }
    view.setDecimalOffsets(state.decimal);
    view.setSelection(state.first, state.last);
    view.scrollToOffset(state.top);
    const QImage after = view.viewport()->grab().toImage();

    ByteView fresh;
    QVERIFY(show(fresh, path, state));
    QCOMPARE(after, fresh.viewport()->grab().toImage());
    // Without this, a change that never reached the screen would pass the comparison above.
    QVERIFY(after != before);
}

// Below the last line and right of the lines, the view shows its base
// colour, with or without a file.
void tst_ByteView::areaPastTheLinesIsBlank()
{
    QTemporaryDir dir;
    const QString path = bitmaps::writeIn(dir, "short.bmp", bitmaps::filled(2, 2, Qt::red));
    ByteView view;
    view.resize(1200, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRgb base = view.palette().color(QPalette::Base).rgb();
    const QPoint corner(view.viewport()->width() - 1, view.viewport()->height() - 1);
    QCOMPARE(view.viewport()->grab().toImage().pixel(corner), base);
    QVERIFY(view.setFile(path, mapOf(path)));
    const QImage shown = view.viewport()->grab().toImage();
    QCOMPARE(shown.pixel(corner), base);
    // The top right corner lies beside the first line, not below the last.
    QCOMPARE(shown.pixel(corner.x(), 0), base);
}

QTEST_MAIN(tst_ByteView)
#include "tst_byteview.moc"
