// libFuzzer target over the header reader, the picture reader and the PNG
// export: the fuzzer's bytes become a file, which the window reads and
// decodes; the values shown must be those of an independent little-endian
// reading of the same bytes. The picture is no larger than the image area,
// the same on a second decode with other bytes in the memory the reader
// allocates, opaque or transparent where nothing in the file can make it
// translucent, and the top-left part of the toolkit's own decode where that
// decode is a reference. A small picture exports to a PNG of its size, and
// to a thumbnail, that read back.
//
// Then the window's picture view shows the file, and the input's last bytes
// (the fuzzer can append them to any bitmap without changing its picture)
// zoom, pan, move the cursor over it and resize the window, waiting or not
// for each view to complete: no crash, a view that always completes, a
// canvas never larger than the area, and memory that does not grow from
// run to run.

#include "bitmaps.h"
#include "bytemap.h"
#include "mainwindow.h"
#include "picturecomparison.h"
#include "picturereader.h"
#include "pictureview.h"
#include "pngexport.h"
#include "regularfile.h"
#include "reportformats.h"
#include "reportreader.h"
#include "windowsupport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

MainWindow *window;
PictureView *view;
QString *filePath;
// A bitmap of one pixel.
QString *onePixelPath;

quint32 fieldAt(const std::uint8_t *bytes, std::size_t size, std::size_t offset, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value * 256 + (offset + i < size ? bytes[offset + i] : 0);
    return value;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        qCritical("fuzz_header: %s", what);
        std::abort();
    }
}

const QSize area(401, 241);

// The fields of a bitmap's headers that say which reader takes it and what
// its pixels can be, read as the format says: an OS/2 2.x header's fields
// past its length are 0.
struct Header
{
    explicit Header(const std::uint8_t *data, std::size_t size)
    {
        bitmap = size >= 18 && data[0] == 'B' && data[1] == 'M';
        const quint32 headerSize = fieldAt(data, size, 14, 4);
        os2 = headerSize == 12;
        ownReader = bitmap
                    && (os2 || (headerSize >= 16 && headerSize <= 64) || headerSize == 108 || headerSize == 124);
        windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108
                  || headerSize == 124;
        infoSize = int(headerSize);
        width = os2 ? qint64(fieldAt(data, size, 18, 2)) : qint64(qint32(fieldAt(data, size, 18, 4)));
        height = os2 ? qint64(fieldAt(data, size, 20, 2)) : qint64(qint32(fieldAt(data, size, 22, 4)));
        bits = int(fieldAt(data, size, os2 ? 24 : 28, 2));
        compression = !os2 && headerSize >= 20 ? fieldAt(data, size, 30, 4) : 0;
        coloursUsed = !os2 && headerSize >= 36 ? fieldAt(data, size, 46, 4) : 0;
        pixelOffset = fieldAt(data, size, 10, 4);
        embeddedProfile = headerSize == 124 && fieldAt(data, size, 70, 4) == 0x4D424544;
    }

    // A JPEG or PNG stream inside, whose picture is the stream's own.
    bool embedsStream() const { return windows && (compression == 4 || compression == 5); }

    // Whether alpha masks, 64-bit pixels or an embedded stream can make
    // a defined pixel other than opaque.
    bool mayHaveAlpha() const
    {
        return bits == 64 || embedsStream()
               || (windows && (compression == 6 || (compression == 3 && infoSize >= 56)));
    }

    bool bitmap = false;
    bool ownReader = false;
    bool os2 = false;
    bool windows = false;
    int infoSize = 0;
    qint64 width = 0;
    qint64 height = 0;
    int bits = 0;
    quint32 compression = 0;
    quint32 coloursUsed = 0;
    quint32 pixelOffset = 0;
    bool embeddedProfile = false;   // which the toolkit's decode does not apply
};

// Whether the toolkit's full decode of these bytes is a reference for the
// picture: a bitmap whose rows are stored uncompressed and all lie in the
// file, with 8-bit channels (a full palette, all of it before the pixels,
// at 1, 4 or 8 bits; 24 bits; 32 bits without masks), in a header form the
// toolkit reads, without an ICC profile, small enough to decode whole at
// every run.
bool toolkitIsReference(const Header &header, std::size_t size)
{
    const int form = header.infoSize;
    if (!header.bitmap || !(form == 12 || form == 40 || form == 64 || form == 108 || form == 124)
        || header.compression != 0 || header.embeddedProfile || header.width <= 0 || header.height == 0
        || header.width * qAbs(header.height) > 1 << 16)
        return false;
    const int bits = header.bits;
    if (bits == 1 || bits == 4 || bits == 8) {
        // The toolkit reads as many colours as the header says, up to 256,
        // then the pixels from where those end if that is past their offset.
        const qint64 entries = header.coloursUsed ? qMin<qint64>(header.coloursUsed, 256) : 1 << bits;
        const qint64 paletteEnd = 14 + form + entries * (header.os2 ? 3 : 4);
        if (entries < qint64(1) << bits || paletteEnd > header.pixelOffset)
            return false;
    } else if (bits != 24 && bits != 32) {
        return false;
    }
    const qint64 rowSize = (header.width * bits + 31) / 32 * 4;
    return header.pixelOffset + rowSize * qAbs(header.height) <= qint64(size);
}

// The byte that fills the blocks allocated during a decode, or -1.
int fillByte = -1;
// The largest block allocated, on any thread, since it was last set to 0.
std::atomic<std::size_t> largestBlock{0};

#ifdef TAVREL_ADDRESS_SANITIZER
// AddressSanitizer's allocator starts every block from malloc() with 0xbe
// and leaves the large ones from calloc() zero; only the former are filled.
void fillNewBlock(const volatile void *block, std::size_t size)
{
    auto *bytes = static_cast<unsigned char *>(const_cast<void *>(block));
    if (fillByte >= 0 && size > 0 && bytes[0] == 0xbe)
        std::memset(bytes, fillByte, size);
    std::size_t largest = largestBlock.load(std::memory_order_relaxed);
    while (size > largest && !largestBlock.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
}
#endif

struct Decoding
{
    QImage picture;
    QString reason;
};

// A decode of the file, with the blocks allocated meanwhile filled with
// `fill` where the allocator lets the fuzzer fill them.
Decoding decode(int fill)
{
    QFile file;
    check(RegularFile::open(file, *filePath, nullptr), "cannot open the input file");
    fillByte = fill;
    PictureReader reader(file, area);
    Decoding decoding{reader.read().convertToFormat(QImage::Format_ARGB32), reader.errorString()};
    fillByte = -1;
    return decoding;
}

void checkPicture(const std::uint8_t *data, std::size_t size)
{
    const Decoding first = decode(0x5A);
#ifndef TAVREL_ADDRESS_SANITIZER
    fillFreedMemory();
#endif
    const Decoding second = decode(0xA5);
    const QImage &picture = first.picture;
    check(picture.isNull() != first.reason.isEmpty(), "a picture and a reason, or neither");
    check(picture.width() <= area.width() && picture.height() <= area.height(), "more than the image area");
    check(second.reason == first.reason && second.picture == picture, "another picture on a second decode");
    if (picture.isNull())
        return;

    const Header header(data, size);
    if (header.ownReader && !header.embedsStream()) {
        check(picture.size() == QSize(int(qMin<qint64>(header.width, area.width())),
                                      int(qMin<qint64>(qAbs(header.height), area.height()))),
              "not the visible part's size");
    }
    if (header.ownReader && !header.mayHaveAlpha()) {
        for (int y = 0; y < picture.height(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                check(qAlpha(row[x]) == 255 || row[x] == 0, "a pixel neither opaque nor undefined");
        }
    }
    if (!toolkitIsReference(header, size))
        return;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage full = QImageReader(&buffer).read();
    if (!full.isNull())
        check(picture == full.copy(picture.rect()).convertToFormat(QImage::Format_ARGB32),
              "pixels other than the toolkit's full decode");
}

// What the byte pane says of each byte and of the corner pixels: every
// byte of the file is part of what it names, every pixel's bytes lie in it.
void checkByteMap(QFile &file, const HeaderReport &report)
{
    BitmapFormat format;
    std::optional<BitmapFormat> read;
    if (file.seek(0) && BitmapFormat::read(file, &format) == BitmapFormat::Status::Read)
        read = format;
    const ByteMap map(report, read);
    const qint64 size = file.size();
    for (qint64 offset = 0; offset < size; ++offset) {
        const ByteMap::Selection selection = map.ofByte(file, offset);
        check(selection.first >= 0 && selection.first <= offset && offset <= selection.last && selection.last < size,
              "a byte outside the bytes it names");
        check(!selection.text.isEmpty(), "a byte named by nothing");
    }
    check(map.ofByte(file, size).isEmpty(), "a byte past the end named");
    if (!read)
        return;
    for (const qint64 x : {qint64(0), format.width - 1}) {
        for (const qint64 y : {qint64(0), format.height - 1}) {
            const ByteMap::Selection selection = map.ofPixel(file, x, y);
            check(selection.isEmpty() || (selection.first <= selection.last && selection.last < size),
                  "a pixel's bytes outside the file");
        }
    }
}

// The report of the headers, its stream check, its text and its JSON: a
// report from every file that starts like a bitmap and holds a header size,
// each field holding the file's own bytes, in file order.
void checkReport(const std::uint8_t *data, std::size_t size)
{
    QFile file;
    check(RegularFile::open(file, *filePath, nullptr), "cannot open the input file");
    HeaderReport report;
    QString error;
    const bool read = ReportReader::read(file, &report, &error);
    check(read == (size >= 18 && data[0] == 'B' && data[1] == 'M'), "a report from a file without a header, or none");
    check(read || !error.isEmpty(), "no reason for a report not read");
    if (!read)
        return;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    qint64 previous = -1;
    for (const HeaderReport::Field &field : report.fields) {
        check(field.offset > previous, "fields out of file order");
        check(field.raw.size() <= field.size && field.raw == bytes.mid(int(field.offset), field.raw.size()),
              "a field's bytes other than the file's");
        previous = field.offset;
    }
    for (int i = 1; i < report.ranges.size(); ++i)
        check(report.ranges[i].offset >= report.ranges[i - 1].offset, "ranges out of file order");
    check(ReportReader::checkStream(file, report), "a stream check that did not end");
    for (const HeaderReport::Anomaly &anomaly : report.anomalies)
        check(anomaly.field < report.fields.size() && !anomaly.sentence.isEmpty(), "an anomaly without its field");
    check(reportText(report).endsWith('\n'), "a report text that does not end a line");
    check(reportJson(report).value("fields").toArray().size() == report.fields.size(), "JSON fields missing");
    checkByteMap(file, report);
}

// Processes events until `done`, for some seconds at most; whether done.
bool waitUntil(const std::function<bool()> &done)
{
    // Wakes the wait below now and then, to look at the clock.
    QTimer wake;
    wake.start(100);
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Waits until the view has read all it should.
bool settle()
{
    return waitUntil([] { return !view->isBusy(); });
}

QWidget *imageArea()
{
    return window->findChild<QWidget *>("formLayoutWidget");
}

// One of 4 x 4 points spread over the part of the area that the window shows.
QPoint pointInArea(int which)
{
    const QRect visible = QRect(QPoint(0, 0), imageArea()->size()) & window->centralWidget()->rect();
    return QPoint(visible.width() * (which % 4) / 4, visible.height() * (which / 4 % 4) / 4);
}

QScrollBar *scrollBar(Qt::Orientation orientation)
{
    for (QScrollBar *bar : window->centralWidget()->findChildren<QScrollBar *>()) {
        if (bar->orientation() == orientation)
            return bar;
    }
    return nullptr;
}

void zoomWithWheel(const QPoint &at, int angle)
{
    QWheelEvent wheel(at, imageArea()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(imageArea(), &wheel);
}

const QSize windowSizes[] = {{400, 300}, {640, 420}, {300, 220}, {900, 640}};

// Does what a byte of the input says: its low 3 bits choose the action, the
// next 4 where or how much, and its high bit whether the view completes
// before the next.
void act(std::uint8_t byte)
{
    const int how = byte >> 3 & 15;
    const auto trigger = [](const char *action) { window->findChild<QAction *>(action)->trigger(); };
    switch (byte & 7) {
    case 0:
        if (how % 2)
            zoomWithWheel(pointInArea(how / 2), 120);
        else
            trigger("actionZoomAvant");
        break;
    case 1:
        if (how % 2)
            zoomWithWheel(pointInArea(how / 2), -120);
        else
            trigger("actionZoomArriere");
        break;
    case 2:
        trigger("actionAjuster");
        break;
    case 3:
        trigger("actionTailleReelle");
        break;
    case 4:
    case 5: {
        QScrollBar *bar = scrollBar(byte & 1 ? Qt::Vertical : Qt::Horizontal);
        bar->setValue(int(bar->minimum() + qint64(bar->maximum() - bar->minimum()) * how / 15));
        break;
    }
    case 6: {
        const QPoint at = pointInArea(how);
        QMouseEvent move(QEvent::MouseMove, at, imageArea()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(imageArea(), &move);
        break;
    }
    default:
        window->resize(windowSizes[how % 4]);
        break;
    }
    if (byte & 0x80)
        check(settle(), "a view that does not complete");
}

// The canvas that the area shows covers at most the area, in device pixels.
void checkCanvas()
{
    const QLabel *image = window->findChild<QLabel *>("imageBMP");
    const QSize shown = shownPixmap(image).size();
    const QSize areaPixels = imageArea()->size() * image->devicePixelRatioF();
    check(shown.boundedTo(areaPixels) == shown, "a canvas larger than the area");
}

// Zooms and pans as the input's last bytes say, over the picture that the
// view shows of the file.
// A bitmap small enough for the fuzzer's pace, exported whole and as a
// thumbnail: a PNG of the picture's size, read back by the toolkit, or a
// failure that names a file and leaves no PNG.
void checkExport(const std::uint8_t *data, std::size_t size)
{
    const Header header(data, size);
    if (!header.ownReader || header.embedsStream() || header.width <= 0 || header.height == 0
        || header.width * qAbs(header.height) > (1 << 18))
        return;
    const QString target = *filePath + ".png";
    for (bool thumbnail : {false, true}) {
        PngExport pngExport(*filePath);
        const PngExport::Result result = thumbnail ? pngExport.writeThumbnail(target, 64) : pngExport.write(target);
        if (result != PngExport::Result::Written) {
            check(result == PngExport::Result::Failed && !pngExport.failedFile().isEmpty()
                      && !pngExport.errorString().isEmpty() && !QFile::exists(target),
                  "an export that fails without a reason, or leaves a file");
            continue;
        }
        const QSize written = QImageReader(target, "png").size();
        const QSize whole(int(header.width), int(qAbs(header.height)));
        check(thumbnail ? written.width() <= 64 && written.height() <= 64 && !written.isEmpty() : written == whole,
              "a PNG of another size than the picture's");
        check(!QImageReader(target, "png").read().isNull(), "a PNG that does not read back");
        QFile::remove(target);
    }
}

// The same bitmap compared with itself, and with a picture of one pixel:
// identical over the whole picture, a single pixel compared, or a failure
// that names a file and says why.
void checkComparison(const std::uint8_t *data, std::size_t size)
{
    const Header header(data, size);
    if (!header.ownReader || header.embedsStream() || header.width <= 0 || header.height == 0
        || header.width * qAbs(header.height) > (1 << 18))
        return;
    PictureComparison itself(*filePath, *filePath);
    if (!itself.compare()) {
        check(itself.failedFile() == *filePath && !itself.errorString().isEmpty(),
              "a comparison that fails without a reason");
        return;
    }
    const PictureComparison::Result &result = itself.result();
    check(result.identical() && result.comparedPixels == header.width * qAbs(header.height),
          "a picture that differs from itself");

    PictureComparison onePixel(*filePath, *onePixelPath);
    check(onePixel.compare() && onePixel.result().comparedPixels == 1, "one pixel not compared with one pixel");
    const std::optional<QPoint> found = onePixel.findDifference(QPoint(-1, 0), PictureComparison::Direction::Forward);
    check(found.has_value() == (onePixel.result().differentPixels == 1) && (!found || *found == QPoint(0, 0)),
          "a difference found where the comparison counts none, or past the common part");
}

void exerciseView(const std::uint8_t *data, std::size_t size)
{
    // Each run from the described window, whatever the last left.
    window->resize(windowSizes[0]);
    check(window->loadFile(*filePath), "the window does not open what it has read");
    check(settle(), "a first view that does not complete");
    const std::size_t actions = std::min<std::size_t>(size, 8);
    largestBlock = 0;
    for (std::size_t i = size - actions; i < size; ++i) {
        act(data[i]);
        checkCanvas();
    }
    check(settle(), "a view that does not complete");
    checkCanvas();
    check(view->zoom() > 0 && view->zoom() <= PictureView::maximumZoom, "a zoom out of range");
#ifdef TAVREL_ADDRESS_SANITIZER
    // No block larger than some canvases of the largest area.
    const QSize largestArea = area + windowSizes[3] - windowSizes[0];
    check(largestBlock <= 8 * std::size_t(largestArea.width() * largestArea.height() * 4),
          "a block larger than the view needs");
    // No more memory in use after a run than after the first, but for the
    // fuzzer's own growing corpus, once the view holds a picture of one
    // pixel, not what it kept of the input's (a picture that Qt decodes is
    // kept whole).
    window->resize(windowSizes[0]);
    check(window->loadFile(*onePixelPath), "the window does not open a bitmap of one pixel");
    check(settle(), "a view of one pixel that does not complete");
    static const std::size_t firstRunBytes = __sanitizer_get_current_allocated_bytes();
    check(__sanitizer_get_current_allocated_bytes() <= firstRunBytes + (std::size_t(64) << 20),
          "memory in use that grows from run to run");
#endif
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_header";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static QTemporaryDir folder;
    static QString path = folder.filePath("input.bmp");
    static QString onePixel = bitmaps::writeIn(folder, "one-pixel.bmp", bitmaps::filled(1, 1, Qt::gray));
    static MainWindow mainWindow;
    window = &mainWindow;
    filePath = &path;
    onePixelPath = &onePixel;
    // Shown, for the view, but never painted: what it would paint is not
    // checked, and painting would take most of the fuzzer's time.
    mainWindow.setUpdatesEnabled(false);
    mainWindow.show();
    view = PictureView::install(mainWindow, [](const QString &path) { return window->loadFile(path); });
#ifdef TAVREL_ADDRESS_SANITIZER
    __sanitizer_install_malloc_and_free_hooks(fillNewBlock, nullptr);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QFile file(*filePath);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    checkReport(data, size);
    const bool read = window->ouvrirFichier(*filePath);
    check(read == (size >= 26), "a header was read from fewer than 26 bytes, or not from more");
    if (!read)
        return 0;
    window->afficherDonneesBmp();

    const bool os2 = fieldAt(data, size, 14, 4) == 12;
    const qint32 width = os2 ? qint32(fieldAt(data, size, 18, 2)) : qint32(fieldAt(data, size, 18, 4));
    const qint32 height = os2 ? qint32(fieldAt(data, size, 20, 2)) : qint32(fieldAt(data, size, 22, 4));
    const quint32 fileSize = fieldAt(data, size, 2, 4);

    check(window->largeur == width, "wrong width");
    check(window->hauteur == height, "wrong height");
    check(quint32(window->taille) == fileSize, "wrong size");
    check(statusTexts(*window) == QStringList{QString("Largeur=%1 pixels").arg(width),
                                               QString("Hauteur=%1 pixels").arg(height),
                                               QString("Taille=%1 octets").arg(fileSize)},
          "wrong status bar");

    checkPicture(data, size);
    checkExport(data, size);
    checkComparison(data, size);
    exerciseView(data, size);
    return 0;
}
