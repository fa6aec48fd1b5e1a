// Benchmarks of the header reader, the open command, the picture view and
// start-up, each set against a floor measured in the same run; ends with
// one line per goal.
// Every time is the median of repetitions run in random interleaved order,
// so that a slow spell of the machine falls on both sides of a ratio.

#include "bitmaps.h"
#include "bytepane.h"
#include "byteview.h"
#include "comparison.h"
#include "filereloader.h"
#include "foldernavigation.h"
#include "inspector.h"
#include "inspectorwindow.h"
#include "mainwindow.h"
#include "picturecomparison.h"
#include "pictureopenedevent.h"
#include "picturereader.h"
#include "pictureview.h"
#include "pngexport.h"
#include "recentfiles.h"
#include "reportformats.h"
#include "reportreader.h"
#include "windowsupport.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTemporaryDir *files;

QString filePath(const char *name)
{
    return files->filePath(QString::fromLatin1(name));
}

// The image area's size: the most of a picture that the window shows.
const QSize shownArea(401, 241);

// How a picture's pixels are stored.
enum class Storage {
    Rows24,         // 24 bits, bottom-up, one colour
    SparseRows24,   // the same, but the pixels are a hole in the file, read as zeros
    BitFields565,   // 16 bits, 5-6-5 bit fields, bottom-up
    Rle8,           // RLE8 bands of colour and shading, bottom-up
    Rows8ShortPalette, // 8-bit indices, bottom-up, a palette of 200 colours that they stay within
};

struct Picture
{
    const char *name;   // also the file's, before ".bmp"
    int width;
    int height;
    Storage storage;
};

const Picture pictures[] = {
    {"401x241", 401, 241, Storage::Rows24},
    {"6000x6000", 6000, 6000, Storage::Rows24},
    {"20000x20000", 20000, 20000, Storage::SparseRows24},
    {"60000x60000", 60000, 60000, Storage::SparseRows24},
    {"565-6000x6000", 6000, 6000, Storage::BitFields565},
    {"rle8-8000x8000", 8000, 8000, Storage::Rle8},
    {"rle8-30000x30000", 30000, 30000, Storage::Rle8},
};

// Pictures that only the benchmarks of the view open, and those of the
// command line.
const Picture viewPictures[] = {
    {"rle8-30000x20000", 30000, 20000, Storage::Rle8},
    {"pal8-200-20000x20000", 20000, 20000, Storage::Rows8ShortPalette},
};

QString fileName(const Picture &picture)
{
    return QString::fromLatin1(picture.name) + ".bmp";
}

QString filePath(const Picture &picture)
{
    return files->filePath(fileName(picture));
}

const Picture &pictureNamed(const char *name)
{
    const auto named = [name](const Picture &picture) { return qstrcmp(picture.name, name) == 0; };
    const Picture *found = std::find_if(std::begin(pictures), std::end(pictures), named);
    return found != std::end(pictures) ? *found
                                       : *std::find_if(std::begin(viewPictures), std::end(viewPictures), named);
}

// An RLE8 bitmap's headers and palette, without its stream.
bitmaps::Parts rle8Parts(const Picture &picture)
{
    bitmaps::Parts parts;
    parts.width = picture.width;
    parts.height = picture.height;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    for (int i = 0; i < 256; ++i)
        parts.palette << qRgba(255 - i, i * 3 % 256, i, 0);
    return parts;
}

// One row of a picture such as a chart: bands of one colour, each a run of
// 24 to 223 pixels, and after every third band a shaded edge of 12 to 31
// pixels, a literal run. The bands shift from row to row.
bitmaps::RunLengths rle8Row(int width, int y)
{
    bitmaps::RunLengths row(8);
    int x = 0;
    for (int band = 0; x < width; ++band) {
        const int runLength = std::min(width - x, 24 + (band * 37 + y / 32) % 200);
        row.run(runLength, quint32(band * 11 + y / 64) % 256);
        x += runLength;
        // A literal run is 3 pixels or more: 0, 1 and 2 are escape codes.
        if (band % 3 == 2 && width - x >= 3) {
            QVector<quint32> shades(std::min(width - x, 12 + (band + y) % 20));
            for (int i = 0; i < shades.size(); ++i)
                shades[i] = quint32(x + i + y) % 256;
            row.literal(shades);
            x += shades.size();
        }
    }
    row.endOfLine();
    return row;
}

// Written row by row, in the time and memory of a few rows; the headers,
// which hold the stream's size, last.
void writeRle8(const Picture &picture)
{
    bitmaps::Parts parts = rle8Parts(picture);
    const int streamOffset = bitmaps::pixelOffset(parts);
    const QString path = filePath(picture);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.seek(streamOffset);
    for (int y = 0; written && y < picture.height; ++y) {
        bitmaps::RunLengths row = rle8Row(picture.width, y);
        if (y == picture.height - 1)
            row.endOfBitmap();
        written = file.write(row.bytes()) == row.bytes().size();
    }
    parts.imageSize = file.size() - streamOffset;
    QByteArray headers = bitmaps::assemble(parts);
    bitmaps::putLe32(headers, 2, quint32(file.size()));
    if (!written || !file.seek(0) || file.write(headers) != streamOffset)
        qFatal("cannot write %s", qPrintable(path));
}

// Written row by row: 400 MB of indices that `tavrel --info` reads, since
// the palette is shorter than 8 bits allow.
void writeShortPaletteRows(const Picture &picture)
{
    bitmaps::Parts parts;
    parts.width = picture.width;
    parts.height = picture.height;
    parts.bitsPerPixel = 8;
    for (int i = 0; i < 200; ++i)
        parts.palette << qRgba(i, 255 - i, i * 7 % 256, 0);
    parts.coloursUsed = 200;
    const int pixelOffset = bitmaps::pixelOffset(parts);
    const qint64 stride = (qint64(picture.width) + 3) / 4 * 4;
    QByteArray headers = bitmaps::assemble(parts);
    bitmaps::putLe32(headers, 2, quint32(pixelOffset + stride * picture.height));
    const QString path = filePath(picture);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(headers.left(pixelOffset)) == pixelOffset;
    QByteArray row(int(stride), '\0');
    for (int y = 0; written && y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x)
            row[x] = char((x / 16 + y / 8) % 200);
        written = file.write(row) == row.size();
    }
    if (!written)
        qFatal("cannot write %s", qPrintable(path));
}

qint64 rowSize(const Picture &picture)
{
    return (qint64(picture.width) * 3 + 3) / 4 * 4;
}

// The header alone: the pixels are a hole in the file.
void writeSparse(const Picture &picture)
{
    const QString path = filePath(picture);
    const qint64 size = 54 + rowSize(picture) * picture.height;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || !file.write(bitmaps::header(quint32(size), picture.width, picture.height))
        || !file.resize(size))
        qFatal("cannot write %s", qPrintable(path));
}

void writePicture(const Picture &picture)
{
    switch (picture.storage) {
    case Storage::Rows24:
        bitmaps::writeIn(*files, fileName(picture),
                         bitmaps::filled(picture.width, picture.height, QColor(10, 120, 200)));
        break;
    case Storage::SparseRows24:
        writeSparse(picture);
        break;
    case Storage::BitFields565: {
        bitmaps::Form form;
        form.width = picture.width;
        form.height = picture.height;
        form.bitsPerPixel = 16;
        form.compression = 3;
        bitmaps::writeIn(*files, fileName(picture), bitmaps::crafted(form));
        break;
    }
    case Storage::Rle8:
        writeRle8(picture);
        break;
    case Storage::Rows8ShortPalette:
        writeShortPaletteRows(picture);
        break;
    }
}

// A bitmap of `size` bytes whose header claims a 16 x 16 picture; past
// 4 GiB the bytes after the header are a hole in the file, not written.
void writeLargeFile(const char *name, qint64 size)
{
    QFile file(filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bitmaps::filled(16, 16, Qt::gray));
    if (size > Q_INT64_C(1) << 32) {
        file.resize(size);
        return;
    }
    const QByteArray block(1 << 20, '\x55');
    while (file.size() + block.size() <= size)
        file.write(block);
    file.resize(size);
}

// Pictures of shades with some grain, as the exports read them: every pixel
// stored, 24 bits, rows repeating every 256.
struct Patterned
{
    const char *name; // also the file's, before ".bmp"
    int width;
    int height;
};

const Patterned patterned[] = {
    {"shades-20000x20000", 20000, 20000},
    // Within ImageMagick's Debian policy: 16384 pixels a side, 128 megapixels.
    {"shades-12000x10000", 12000, 10000},
    {"shades-1024x1024", 1024, 1024},
};

const int patternRows = 256;

// A row of the pattern as shown, red, green and blue.
QByteArray patternRow(int width, int y)
{
    QByteArray row(width * 3, '\0');
    y %= patternRows;
    for (int x = 0; x < width; ++x) {
        const int grain = int((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 28);
        row[3 * x] = char((x / 40 + y) & 0xff);
        row[3 * x + 1] = char((x * 3 / 7 + grain) & 0xff);
        row[3 * x + 2] = char((y * 2 + x / 100 + grain) & 0xff);
    }
    return row;
}

void writePatterned(const Patterned &picture)
{
    const QString path = filePath((QString::fromLatin1(picture.name) + ".bmp").toLatin1().constData());
    const qint64 rowBytes = (qint64(picture.width) * 3 + 3) / 4 * 4;
    QVector<QByteArray> stored;
    for (int y = 0; y < patternRows; ++y) {
        QByteArray row = patternRow(picture.width, y);
        char *bytes = row.data();
        for (int x = 0; x < picture.width; ++x)
            std::swap(bytes[3 * x], bytes[3 * x + 2]);
        stored << row + QByteArray(int(rowBytes - row.size()), '\0');
    }
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly)
                   && file.write(bitmaps::header(quint32(54 + rowBytes * picture.height), picture.width,
                                                 picture.height)) == 54;
    for (int storedRow = 0; written && storedRow < picture.height; ++storedRow)
        written = file.write(stored.at((picture.height - 1 - storedRow) % patternRows)) == rowBytes;
    if (!written)
        qFatal("cannot write %s", qPrintable(path));
}

// The 20000 x 20000 picture of shades with its last stored pixel, the top
// row's rightmost, one level apart: a byte comparison reads both files whole.
const char onePixelApart[] = "shades-20000x20000-one-pixel.bmp";

void writeOnePixelApart()
{
    const QString source = filePath("shades-20000x20000.bmp");
    const QString path = filePath(onePixelApart);
    QFile file(path);
    bool written = QFile::copy(source, path) && file.open(QIODevice::ReadWrite) && file.seek(file.size() - 3);
    const QByteArray blue = written ? file.read(1) : QByteArray();
    written = blue.size() == 1 && file.seek(file.size() - 3) && file.putChar(char(blue.at(0) ^ 1));
    if (!written)
        qFatal("cannot write %s", qPrintable(path));
}

// The indices of an RLE8 row as rows store them.
QByteArray expandedRle8Row(const QByteArray &codes, int width)
{
    QByteArray indices;
    indices.reserve(width);
    for (int at = 0; at + 1 < codes.size();) {
        const int count = quint8(codes.at(at));
        if (count > 0) {
            indices.append(count, codes.at(at + 1));
            at += 2;
        } else if (codes.at(at + 1) == 0 || codes.at(at + 1) == 1) {
            break;
        } else {
            const int literal = quint8(codes.at(at + 1));
            indices.append(codes.mid(at + 2, literal));
            at += 2 + (literal + 1) / 2 * 2;
        }
    }
    return indices;
}

// The same picture as an RLE8 one, with its palette, in 8-bit rows.
QString rowsPath(const Picture &rle8)
{
    return files->filePath(QString::fromLatin1(rle8.name).replace("rle8", "rows8") + ".bmp");
}

void writeRowsOfRle8(const Picture &picture)
{
    bitmaps::Parts parts = rle8Parts(picture);
    parts.compression = 0;
    const int pixelOffset = bitmaps::pixelOffset(parts);
    const qint64 stride = (qint64(picture.width) + 3) / 4 * 4;
    parts.imageSize = stride * picture.height;
    QByteArray headers = bitmaps::assemble(parts);
    bitmaps::putLe32(headers, 2, quint32(pixelOffset + stride * picture.height));
    const QString path = rowsPath(picture);
    QFile file(path);
    bool written = file.open(QIODevice::WriteOnly) && file.write(headers.left(pixelOffset)) == pixelOffset;
    for (int y = 0; written && y < picture.height; ++y) {
        QByteArray row = expandedRle8Row(rle8Row(picture.width, y).bytes(), picture.width);
        row.append(int(stride - row.size()), '\0');
        written = row.size() == stride && file.write(row) == stride;
    }
    if (!written)
        qFatal("cannot write %s", qPrintable(path));
}

// The folder of the steps: names of the 6000 x 6000 bitmap, hard links to it.
const int folderFiles = 10000;

QString framePath(int number)
{
    return files->filePath(QString("frames/frame%1.bmp").arg(number));
}

// The copy of the 6000 x 6000 bitmap that the reloads rewrite.
QString reloadedPath()
{
    return filePath("reloaded-6000x6000.bmp");
}

// The 60000 x 60000 picture with one pixel of another colour, in the middle.
const char giantApart[] = "60000x60000-one-pixel.bmp";

void writeGiantApart()
{
    const Picture &giant = pictureNamed("60000x60000");
    const QString path = filePath(giantApart);
    const qint64 size = 54 + rowSize(giant) * giant.height;
    QFile file(path);
    const qint64 middle = 54 + rowSize(giant) * (giant.height / 2) + 3 * (giant.width / 2);
    if (!file.open(QIODevice::WriteOnly)
        || !file.write(bitmaps::header(quint32(size), giant.width, giant.height)) || !file.resize(size)
        || !file.seek(middle) || file.write("\xff\xff\xff", 3) != 3)
        qFatal("cannot write %s", qPrintable(path));
}

void writeFixtures()
{
    writeLargeFile("1KiB.bmp", 1024);
    writeLargeFile("100MiB.bmp", Q_INT64_C(100) << 20);
    writeLargeFile("4GiB.bmp", (Q_INT64_C(4) << 30) + 1);
    for (const Picture &picture : pictures)
        writePicture(picture);
    for (const Picture &picture : viewPictures)
        writePicture(picture);
    for (const Patterned &picture : patterned)
        writePatterned(picture);
    writeOnePixelApart();
    writeGiantApart();
    writeRowsOfRle8(viewPictures[0]);
    const QString six = filePath("6000x6000.bmp");
    QDir(files->path()).mkdir("frames");
    for (int number = 1; number <= folderFiles; ++number) {
        if (::link(QFile::encodeName(six).constData(), QFile::encodeName(framePath(number)).constData()) != 0)
            qFatal("cannot link %s", qPrintable(framePath(number)));
    }
    QFile::copy(six, reloadedPath());
}

// Whether the window shows the top-left part of the picture that it can.
bool showsPicture(const MainWindow &window)
{
    const QLabel *label = window.findChild<QLabel *>("imageBMP");
    return label && shownPixmap(label).size() == shownArea;
}

// Shows the window and returns once it has been painted.
void showUntilPainted(QWidget &window)
{
    struct PaintWatch : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    } watch;
    window.installEventFilter(&watch);
    window.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.removeEventFilter(&watch);
}

// Many short repetitions: the machine's slow spells, seconds long, then
// fall on every benchmark alike.
const int repetitions = 101;
const double minTime = 0.01;

void HeaderAnalysis(benchmark::State &state, const char *name)
{
    MainWindow window;
    const QString path = filePath(name);
    const qint64 read = bytesReadBy([&] {
        for (auto _ : state) {
            window.ouvrirFichier(path);
            window.afficherDonneesBmp();
        }
    });
    state.counters["bytes_read"] = double(read) / double(state.iterations());
}
BENCHMARK_CAPTURE(HeaderAnalysis, 1KiB, "1KiB.bmp")
    ->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
BENCHMARK_CAPTURE(HeaderAnalysis, 100MiB, "100MiB.bmp")
    ->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
BENCHMARK_CAPTURE(HeaderAnalysis, 4GiB, "4GiB.bmp")
    ->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);

void OpenCommand(benchmark::State &state, const Picture *picture)
{
    MainWindow window;
    const QString path = filePath(*picture);
    for (auto _ : state)
        window.loadFile(path);
    if (!showsPicture(window))
        state.SkipWithError("the picture is not shown");
}

// The toolkit's decode of the whole picture, for scale.
void ImageReaderAlone(benchmark::State &state, const Picture *picture)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses to decode the large pictures under its default limit of 128 MiB.
    QImageReader::setAllocationLimit(int(PictureReader::decodedSizeLimit >> 20));
#endif
    bool decoded = true;
    for (auto _ : state) {
        QImageReader reader(filePath(*picture));
        const QImage image = reader.read();
        decoded = decoded && !image.isNull();
        benchmark::DoNotOptimize(image.constBits());
    }
    if (!decoded)
        state.SkipWithError("the picture does not decode");
}

const char *const imageReaderPictures[] = {"6000x6000", "rle8-8000x8000"};

void registerPictureBenchmarks()
{
    for (const Picture &picture : pictures) {
        const std::string name = std::string("OpenCommand/") + picture.name;
        benchmark::RegisterBenchmark(name.c_str(), OpenCommand, &picture)
            ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
    }
    for (const char *pictureName : imageReaderPictures) {
        const std::string name = std::string("ImageReaderAlone/") + pictureName;
        // A read takes a fifth of a second: fewer repetitions.
        benchmark::RegisterBenchmark(name.c_str(), ImageReaderAlone, &pictureNamed(pictureName))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(21);
    }
}

// The report of a picture's headers and its text, as the inspector and
// `tavrel --info` make them.
void InfoReport(benchmark::State &state, const char *name)
{
    const QString path = filePath(pictureNamed(name));
    const qint64 read = bytesReadBy([&] {
        for (auto _ : state) {
            HeaderReport report;
            if (!ReportReader::read(path, &report, nullptr)) {
                state.SkipWithError("no report");
                break;
            }
            benchmark::DoNotOptimize(reportText(report));
        }
    });
    state.counters["bytes_read"] = double(read) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK_CAPTURE(InfoReport, 401x241, "401x241")
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
BENCHMARK_CAPTURE(InfoReport, 60000x60000, "60000x60000")
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
BENCHMARK_CAPTURE(InfoReport, 565-6000x6000, "565-6000x6000")
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
BENCHMARK_CAPTURE(InfoReport, rle8-8000x8000, "rle8-8000x8000")
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);

// The bytes of headers, masks, palette and profile that a picture has: what
// its report may read.
qint64 headerBytes(const char *name)
{
    HeaderReport report;
    if (!ReportReader::read(filePath(pictureNamed(name)), &report, nullptr))
        return 0;
    qint64 bytes = 0;
    for (const HeaderReport::Range &range : report.ranges) {
        switch (range.kind) {
        case HeaderReport::Range::Kind::FileHeader:
        case HeaderReport::Range::Kind::InfoHeader:
        case HeaderReport::Range::Kind::Masks:
        case HeaderReport::Range::Kind::Palette:
        case HeaderReport::Range::Kind::Profile:
        case HeaderReport::Range::Kind::LinkedProfileName:
            bytes += range.length;
            break;
        default:
            break;
        }
    }
    return bytes;
}

// Runs `program` with `arguments` and this process's environment less
// `removed`, its output and errors going nowhere, and waits up to
// `timeoutMs` for its end: its exit code, or -1 when it cannot start, does
// not end in time or is killed.
// Started by posix_spawn, which does not copy this process as QProcess's
// fork does: after a fork, each page of memory that the benchmarks keep and
// reuse (canvases, pixmaps, the windows' backing stores) is shared with the
// child until written, and the next write to it takes a page fault: the
// next open in the 1600 x 1000 area took some 4800 of them, ten times as
// long as an open without.
int runToEnd(const QString &program, const QStringList &arguments, int timeoutMs,
             const QStringList &removed = {})
{
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray setting(*variable);
        if (!removed.contains(QString::fromLocal8Bit(setting.left(setting.indexOf('=')))))
            envp.push_back(*variable);
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;

    // The child's descriptor becomes readable as it ends.
    const int ending = int(syscall(SYS_pidfd_open, child, 0));
    pollfd end{ending, POLLIN, 0};
    int polled = -1;
    while (ending >= 0 && (polled = poll(&end, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    const bool ended = polled == 1;
    if (!ended)
        ::kill(child, SIGKILL);
    if (ending >= 0)
        ::close(ending);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !ended || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The whole program, started and ended, with the given arguments and no
// display: as a script runs it. It is to end with `exitCode`.
void Program(benchmark::State &state, const QStringList &arguments, int exitCode = 0)
{
    QStringList withFiles;
    for (const QString &argument : arguments)
        withFiles << (argument.endsWith(".bmp") || argument.endsWith(".png") ? files->filePath(argument) : argument);
    for (auto _ : state) {
        // An export of a giant takes its time.
        if (runToEnd(TAVREL_BINARY, withFiles, 600000, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            != exitCode) {
            state.SkipWithError("the program failed");
            break;
        }
    }
}
BENCHMARK_CAPTURE(Program, version, QStringList{"--version"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(41);
BENCHMARK_CAPTURE(Program, info-60000x60000, QStringList{"--info", "60000x60000.bmp"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(41);
// Reads every row: fewer repetitions.
BENCHMARK_CAPTURE(Program, info-pal8-200-20000x20000, QStringList{"--info", "pal8-200-20000x20000.bmp"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(11);

// `cat` reading the same file to /dev/null: what reading its bytes costs.
void CatFile(benchmark::State &state, const char *name)
{
    const QString path = files->filePath(QString::fromLatin1(name));
    const QString cat = QStandardPaths::findExecutable("cat");
    for (auto _ : state) {
        if (runToEnd(cat, {path}, 10000) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
}
BENCHMARK_CAPTURE(CatFile, pal8-200-20000x20000, "pal8-200-20000x20000.bmp")
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(11);

// A whole picture exported, and thumbnails made, as a script or a file
// manager asks for them.
BENCHMARK_CAPTURE(Program, export-shades-20000x20000,
                  QStringList{"--export", "shades-20000x20000.bmp", "export.png"})
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(Program, export-shades-12000x10000,
                  QStringList{"--export", "shades-12000x10000.bmp", "export.png"})
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(Program, thumbnail-256-60000x60000,
                  QStringList{"--thumbnail", "256", "60000x60000.bmp", "thumbnail.png"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(11);
BENCHMARK_CAPTURE(Program, thumbnail-256-shades-1024x1024,
                  QStringList{"--thumbnail", "256", "shades-1024x1024.bmp", "thumbnail.png"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(21);

// libpng at its default settings, as the export uses it, writing the same
// pixels as the export of a patterned picture, from rows in memory.
void LibpngFromMemory(benchmark::State &state, const char *name)
{
    const Patterned &picture = *std::find_if(std::begin(patterned), std::end(patterned),
                                             [name](const Patterned &p) { return qstrcmp(p.name, name) == 0; });
    std::vector<QByteArray> rows;
    for (int y = 0; y < patternRows; ++y)
        rows.push_back(patternRow(picture.width, y));
    const QByteArray path = QFile::encodeName(filePath("libpng.png"));
    for (auto _ : state) {
        FILE *file = std::fopen(path.constData(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
            state.SkipWithError("libpng failed");
            break;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < picture.height; ++y)
            png_write_row(png, reinterpret_cast<png_const_bytep>(rows[size_t(y % patternRows)].constData()));
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
}
BENCHMARK_CAPTURE(LibpngFromMemory, shades-20000x20000, "shades-20000x20000")
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// Another program, started and ended, with the given arguments, to end with
// `exitCode`; skipped when it is not installed.
void External(benchmark::State &state, const QString &program, const QStringList &arguments, int exitCode = 0)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    QStringList withFiles;
    for (const QString &argument : arguments)
        withFiles << (argument.endsWith(".bmp") || argument.endsWith(".png") ? files->filePath(argument) : argument);
    for (auto _ : state) {
        if (runToEnd(path, withFiles, 600000) != exitCode) {
            state.SkipWithError("the program failed");
            break;
        }
    }
}
// Debian's ImageMagick by its own name: a `convert` elsewhere in the path
// may be another program.
BENCHMARK_CAPTURE(External, convert-shades-12000x10000, QString("convert-im6.q16"),
                  QStringList{"shades-12000x10000.bmp", "convert.png"})
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
// Two bitmaps one pixel apart, compared as pictures and as bytes: both
// differ (exit code 1), and `cmp` reads both files to their last bytes.
BENCHMARK_CAPTURE(Program, compare-shades-20000x20000-one-pixel,
                  QStringList{"--compare", "shades-20000x20000.bmp", onePixelApart}, 1)
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(External, cmp-shades-20000x20000-one-pixel, QString("cmp"),
                  QStringList{"shades-20000x20000.bmp", onePixelApart}, 1)
    ->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK_CAPTURE(External, gdk-pixbuf-thumbnailer-256-shades-1024x1024, QString("gdk-pixbuf-thumbnailer"),
                  QStringList{"-s", "256", "shades-1024x1024.bmp", "gdk-thumbnail.png"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(21);

// The image area of the view's benchmarks, and the window that gives it.
const QSize viewArea(1600, 1000);
const QSize viewWindow = viewArea - shownArea + QSize(400, 300);

// A window of that size with its picture view, as the window's main function sets them up.
struct ViewedWindow : QObject
{
    // With the file commands as the window's main function installs them
    // too, or the view alone, or "Comparer avec…" alone.
    enum class Commands { ViewOnly, All, Comparison };

    explicit ViewedWindow(Commands commands = Commands::ViewOnly)
    {
        window.resize(viewWindow);
        showUntilPainted(window);
        view = PictureView::install(window, [this](const QString &path) { return window.loadFile(path); });
        if (commands == Commands::All) {
            reloader = FileReloader::install(window, *view);
            FolderNavigation::install(window, *view);
            RecentFiles::install(window);
        }
        if (commands == Commands::Comparison) {
            comparison = Comparison::install(window, *view);
            QObject::connect(comparison, &Comparison::counted, [this] { ++counts; });
        }
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == PictureOpenedEvent::type())
            ++opens;
        return false;
    }

    // Waits, without keeping a core busy, until the view shows all it should
    // and the area has painted it: the end of an open, as of a pan or zoom.
    void settle()
    {
        while (view->isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    void open(const QString &path)
    {
        window.loadFile(path);
        settle();
    }
    void trigger(const char *action) { window.findChild<QAction *>(action)->trigger(); }

    QScrollBar *bar(Qt::Orientation orientation) const
    {
        for (QScrollBar *bar : window.centralWidget()->findChildren<QScrollBar *>()) {
            if (bar->orientation() == orientation)
                return bar;
        }
        return nullptr;
    }
    // Moves the view as the Home and End keys do: one scroll bar, then the other.
    void scrollTo(const QPoint &values)
    {
        bar(Qt::Horizontal)->setValue(values.x());
        bar(Qt::Vertical)->setValue(values.y());
    }
    QPoint farthest() const { return {bar(Qt::Horizontal)->maximum(), bar(Qt::Vertical)->maximum()}; }

    // Whether the area shows a whole view of the picture, no larger than itself.
    bool showsView() const
    {
        const QSize shown = shownPixmap(window.findChild<QLabel *>("imageBMP")).size();
        return !view->isBusy() && !shown.isEmpty() && shown.boundedTo(viewArea) == shown;
    }

    MainWindow window;
    PictureView *view;
    FileReloader *reloader = nullptr;
    Comparison *comparison = nullptr;
    // Files the window has opened or reloaded, and comparisons of the whole
    // pictures that have ended.
    int opens = 0;
    int counts = 0;
};

// The windows of the view's benchmarks live from one repetition to the
// next, between which the interleaving runs others.
std::map<std::string, std::unique_ptr<ViewedWindow>> keptWindows;

// The window kept under `key`, which `prepare` sets up the first time.
ViewedWindow &keptWindow(const std::string &key, const std::function<void(ViewedWindow &)> &prepare,
                         ViewedWindow::Commands commands = ViewedWindow::Commands::ViewOnly)
{
    std::unique_ptr<ViewedWindow> &kept = keptWindows[key];
    if (!kept) {
        kept = std::make_unique<ViewedWindow>(commands);
        prepare(*kept);
    }
    return *kept;
}

// The open command with the window at the view's size amid the other
// benchmarks, for reference: it reads the 1600 x 1000 pixels that the area
// shows.
void OpenInViewArea(benchmark::State &state, const Picture *picture)
{
    ViewedWindow &viewed = keptWindow("OpenInViewArea", [](ViewedWindow &) {});
    const QString path = filePath(*picture);
    for (auto _ : state)
        viewed.open(path);
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// The open command in a window with the file commands, for scale of the
// reload and of the steps through a folder.
void OpenWithFileCommands(benchmark::State &state)
{
    // Looked at once an hour: the reloads measured below rewrite the file.
    ViewedWindow &viewed = keptWindow("OpenWithFileCommands", [](ViewedWindow &viewed) {
        viewed.reloader->setPollIntervals(3600 * 1000, 3600 * 1000);
    }, ViewedWindow::Commands::All);
    const QString path = reloadedPath();
    for (auto _ : state)
        viewed.open(path);
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// Changes the first stored pixel of the file in place, and with it the
// file's time.
void rewriteInPlace(const QString &path)
{
    static char value = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(54) || file.write(&++value, 1) != 1)
        qFatal("cannot rewrite %s", qPrintable(path));
}

// "Recharger" once the file has been rewritten in place: what the automatic
// reload does once the file is steady.
void Reload(benchmark::State &state)
{
    // Looked at once an hour: only the command reloads.
    ViewedWindow &viewed = keptWindow("Reload", [](ViewedWindow &viewed) {
        viewed.reloader->setPollIntervals(3600 * 1000, 3600 * 1000);
        viewed.open(reloadedPath());
    }, ViewedWindow::Commands::All);
    for (auto _ : state) {
        state.PauseTiming();
        rewriteInPlace(reloadedPath());
        state.ResumeTiming();
        viewed.trigger("actionRecharger");
        viewed.settle();
    }
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// "Image suivante" and "Image précédente" in turn, in the middle of the
// folder of 10,000 names of the 6000 x 6000 bitmap.
void FolderStep(benchmark::State &state)
{
    ViewedWindow &viewed = keptWindow("FolderStep", [](ViewedWindow &viewed) {
        viewed.open(framePath(folderFiles / 2));
    }, ViewedWindow::Commands::All);
    static bool forward = true;
    for (auto _ : state) {
        viewed.trigger(forward ? "actionImageSuivante" : "actionImagePrecedente");
        forward = !forward;
        viewed.settle();
    }
    if (!viewed.showsView() || viewed.opens < 2)
        state.SkipWithError("the picture is not shown");
}

// Memory in use after `count` reloads of the file rewritten in place, each
// found by the reloader's own looks, from after the first.
double reloadGrowthMiB(int count)
{
    ViewedWindow viewed(ViewedWindow::Commands::All);
    viewed.reloader->setPollIntervals(5, 5);
    viewed.open(reloadedPath());
    qint64 firstKiB = 0;
    for (int reload = 1; reload <= count; ++reload) {
        const int opens = viewed.opens;
        rewriteInPlace(reloadedPath());
        while (viewed.opens == opens)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        viewed.settle();
        if (reload == 1) {
            malloc_trim(0);
            firstKiB = statusKiB("VmRSS:");
        }
    }
    malloc_trim(0);
    // Less memory than after the first is no growth.
    return viewed.showsView() ? std::max(0.0, (statusKiB("VmRSS:") - firstKiB) / 1024.0) : -1;
}

// The pan goes twice round a square of 25 areas a side, to the right, down,
// left and up: 50 steps in each direction, each to a part of the picture
// that shares with the last at most the strip under a scroll bar.
const int panSide = 25;
const int panSteps = 8 * panSide;
// The pans after the first, whose slowest steps the goals take the median
// and the worst of.
const int cachedPanPasses = 11;

// Moves the view by one visible area, the `step`th of the pan, and waits
// until it shows the new part.
void panStep(ViewedWindow &viewed, int step)
{
    static const QPoint directions[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const QPoint direction = directions[step / panSide % 4];
    QScrollBar *bar = viewed.bar(direction.x() != 0 ? Qt::Horizontal : Qt::Vertical);
    bar->setValue(bar->value() + (direction.x() + direction.y()) * bar->pageStep());
    viewed.settle();
}

// The pans over the giant at 100 %, and the open of the 6000 x 6000 picture
// that they are measured against, apart from the benchmarks: amid them, an
// open takes longer than opens one after the other, and a pan step would be
// slowed or not by what ran just before it. The first pass
// finds none of the file's pages in the system's cache, as a user's first
// drag over a picture; the next ones find them there.
struct PanFigures
{
    // The median of opens one after the other.
    double open = -1;
    double coldSlowest = -1;
    // Of the steps of the cached passes.
    double typical = -1;
    // The slowest step of each cached pass, in order.
    std::vector<double> slowestOfPass;
};

// The times, in seconds, of the steps of one pan.
std::vector<double> panPass(ViewedWindow &viewed)
{
    std::vector<double> steps;
    QElapsedTimer clock;
    for (int step = 0; step < panSteps; ++step) {
        clock.start();
        panStep(viewed, step);
        steps.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    return steps;
}

PanFigures panFigures(const QString &openedPath, const QString &pannedPath, int cachedPasses)
{
    PanFigures figures;
    ::sync();
    ViewedWindow viewed;
    std::vector<double> opens;
    QElapsedTimer clock;
    for (int open = 0; open < 21; ++open) {
        clock.start();
        viewed.open(openedPath);
        opens.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    if (!viewed.showsView())
        return figures;
    std::sort(opens.begin(), opens.end());
    figures.open = opens[opens.size() / 2];
    {
        QFile file(pannedPath);
        if (!file.open(QIODevice::ReadOnly))
            return figures;
        posix_fadvise(file.handle(), 0, 0, POSIX_FADV_DONTNEED);
    }
    viewed.open(pannedPath);
    const std::vector<double> cold = panPass(viewed);
    std::vector<double> cached;
    for (int pass = 0; pass < cachedPasses; ++pass) {
        const std::vector<double> steps = panPass(viewed);
        figures.slowestOfPass.push_back(*std::max_element(steps.begin(), steps.end()));
        cached.insert(cached.end(), steps.begin(), steps.end());
    }
    if (!viewed.showsView())
        return figures;
    figures.coldSlowest = *std::max_element(cold.begin(), cold.end());
    std::nth_element(cached.begin(), cached.begin() + cached.size() / 2, cached.end());
    figures.typical = cached[cached.size() / 2];
    return figures;
}

// Times "Ajuster à la fenêtre" from 100 %, each repetition.
void fitFromActualSize(benchmark::State &state, ViewedWindow &viewed)
{
    for (auto _ : state) {
        state.PauseTiming();
        viewed.trigger("actionTailleReelle");
        viewed.settle();
        state.ResumeTiming();
        viewed.trigger("actionAjuster");
        viewed.settle();
    }
}

// "Ajuster à la fenêtre" from 100 % at the picture's centre. On a stream,
// a complete pass over it.
void FitView(benchmark::State &state, const Picture *picture)
{
    ViewedWindow &viewed = keptWindow(std::string("FitView/") + picture->name, [picture](ViewedWindow &viewed) {
        viewed.open(filePath(*picture));
    });
    fitFromActualSize(state, viewed);
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// The 60000 x 60000 picture compared with the same but one pixel: the
// window whose view shows their difference, as "Comparer avec…" leaves it.
ViewedWindow &comparingWindow(const std::string &key, bool waitForCount)
{
    return keptWindow(
        key,
        [waitForCount](ViewedWindow &viewed) {
            viewed.open(filePath(pictureNamed("60000x60000")));
            viewed.comparison->compareWith(filePath(giantApart));
            viewed.settle();
            while (waitForCount && viewed.counts == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        },
        ViewedWindow::Commands::Comparison);
}

// "Ajuster à la fenêtre" of that difference, once the whole pictures are
// counted.
void FitComparedView(benchmark::State &state)
{
    ViewedWindow &viewed = comparingWindow("FitView/compare-60000x60000", true);
    fitFromActualSize(state, viewed);
    if (!viewed.showsView() || !viewed.view->isComparing())
        state.SkipWithError("the difference is not shown");
}

enum class PicturePart { Middle, BottomRight };

QPoint scrollValues(const ViewedWindow &viewed, PicturePart part)
{
    const QPoint farthest = viewed.farthest();
    return part == PicturePart::Middle ? farthest / 2 : farthest;
}

// The window that shows parts of a stream at 100 %, after a complete pass
// over the stream, that of its fit.
ViewedWindow &partsWindow(const Picture &picture)
{
    return keptWindow(std::string("ViewPart/") + picture.name, [&picture](ViewedWindow &viewed) {
        viewed.open(filePath(picture));
        viewed.trigger("actionAjuster");
        viewed.settle();
        viewed.trigger("actionTailleReelle");
        viewed.settle();
    });
}

// A view at 100 % moved to one part of the picture from the other.
void ViewPart(benchmark::State &state, const Picture *picture, PicturePart part)
{
    ViewedWindow &viewed = partsWindow(*picture);
    const PicturePart other = part == PicturePart::Middle ? PicturePart::BottomRight : PicturePart::Middle;
    for (auto _ : state) {
        state.PauseTiming();
        viewed.scrollTo(scrollValues(viewed, other));
        viewed.settle();
        state.ResumeTiming();
        viewed.scrollTo(scrollValues(viewed, part));
        viewed.settle();
    }
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// Shows the byte pane in the window, with the inspector it selects fields in.
void showBytePane(ViewedWindow &viewed)
{
    BytePane::install(viewed.window, *viewed.view, *Inspector::install(viewed.window));
    if (!viewed.window.findChild<QDockWidget *>("octetsDock")->isVisible())
        viewed.trigger("actionOctets");
    QCoreApplication::processEvents();
}

// The open command with the byte pane shown beside the area, set against
// OpenInViewArea: the same window and area, without the pane. The pane
// covers part of the area, which reads all of it still.
void OpenWithBytePane(benchmark::State &state, const Picture *picture)
{
    ViewedWindow &viewed = keptWindow("OpenWithBytePane", [](ViewedWindow &viewed) { showBytePane(viewed); });
    const QString path = filePath(*picture);
    for (auto _ : state)
        viewed.open(path);
    if (!viewed.showsView())
        state.SkipWithError("the picture is not shown");
}

// The pixel under the cursor in the last row the stream stores (the top
// one shown) of a picture the view has opened, found in the pane: the
// code that drew it, from the view's index of the stream.
void BytePaneCode(benchmark::State &state, const Picture *picture)
{
    ViewedWindow &viewed = keptWindow(std::string("BytePaneCode/") + picture->name, [picture](ViewedWindow &viewed) {
        showBytePane(viewed);
        viewed.open(filePath(*picture));
    });
    auto *label = viewed.window.findChild<QLabel *>("octetsLbl");
    static int x = 0;
    for (auto _ : state) {
        x = x == picture->width - 1 ? picture->width - 2 : picture->width - 1;
        emit viewed.view->pixelHovered(x, 0);
    }
    if (!label->text().contains(QString("pixel x=%1 y=0,").arg(x)))
        state.SkipWithError("no code found");
}

// Scrolls the byte pane over the 60000 x 60000 picture from its first byte
// to its last in 200 steps, each painted: the longest step in seconds, and
// the growth of the memory in MiB over the scroll.
struct PaneScroll
{
    double longestStep = -1;
    double growthMiB = -1;
};

PaneScroll bytePaneScroll(const QString &path)
{
    ViewedWindow viewed;
    showBytePane(viewed);
    viewed.open(path);
    auto *bytes = viewed.window.findChild<ByteView *>("octetsView");
    QScrollBar *bar = bytes->verticalScrollBar();
    malloc_trim(0);
    const qint64 openedKiB = statusKiB("VmRSS:");
    resetPeakMemory();
    QElapsedTimer clock;
    qint64 longest = 0;
    const int steps = 200;
    for (int step = 1; step <= steps; ++step) {
        clock.start();
        bar->setValue(int(qint64(bar->maximum()) * step / steps));
        bytes->viewport()->repaint();
        QCoreApplication::processEvents();
        longest = std::max(longest, clock.nsecsElapsed());
    }
    PaneScroll scroll;
    if (bar->value() == bar->maximum() && bytes->topOffset() > QFileInfo(path).size() - 4096) {
        scroll.longestStep = double(longest) / 1e9;
        scroll.growthMiB = (statusKiB("VmHWM:") - openedKiB) / 1024.0;
    }
    return scroll;
}

void registerViewBenchmarks()
{
    const Picture *const six = &pictureNamed("6000x6000");
    const Picture *const giant = &pictureNamed("60000x60000");
    const Picture *const stream = &pictureNamed("rle8-30000x20000");
    benchmark::RegisterBenchmark("OpenInViewArea/6000x6000", OpenInViewArea, six)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("OpenWithBytePane/6000x6000", OpenWithBytePane, six)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("BytePaneCode/rle8-8000x8000", BytePaneCode, &pictureNamed("rle8-8000x8000"))
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("OpenWithFileCommands/6000x6000", OpenWithFileCommands)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("Reload/6000x6000", Reload)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("FolderStep/10000", FolderStep)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(repetitions);
    benchmark::RegisterBenchmark("FitView/60000x60000", FitView, giant)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(21);
    benchmark::RegisterBenchmark("FitView/compare-60000x60000", FitComparedView)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(21);
    // A pass takes about a second.
    benchmark::RegisterBenchmark("FitView/rle8-30000x20000", FitView, stream)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(11);
    benchmark::RegisterBenchmark("ViewPart/rle8-30000x20000/middle", ViewPart, stream, PicturePart::Middle)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(21);
    benchmark::RegisterBenchmark("ViewPart/rle8-30000x20000/bottom-right", ViewPart, stream,
                                 PicturePart::BottomRight)
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(21);
}

// The longest wait, in seconds, between two events of a 10 ms timer while
// `work` runs and the view then reads what it needs: the longest time the
// window could not answer.
double longestGap(ViewedWindow &viewed, const std::function<void()> &work)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop nextEvent;
    QObject::connect(&timer, &QTimer::timeout, &nextEvent, &QEventLoop::quit);
    clock.start();
    timer.start();
    work();
    viewed.settle();
    // The wait up to the first event after the view is complete counts too.
    nextEvent.exec();
    return double(longest) / 1e9;
}

// The median and the longest of the longest waits of several trials, each
// from the state that `prepare` leaves: a single slow spell of the machine
// shows in the latter alone.
struct Latency
{
    double median;
    double worst;
};

Latency latency(ViewedWindow &viewed, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> gaps;
    for (int trial = 0; trial < 11; ++trial) {
        prepare();
        viewed.settle();
        gaps.push_back(longestGap(viewed, work));
    }
    std::sort(gaps.begin(), gaps.end());
    return {gaps[gaps.size() / 2], gaps.back()};
}

// How long the window cannot answer as "Propriétés…" shows each bitmap of
// the corpus in TAVREL_BMP_CORPUS, opened with the inspector closed, until
// the inspector has checked its pixels: the file whose median is longest.
struct CorpusLatency
{
    Latency latency{-1, -1};
    QString file;
};

CorpusLatency inspectorLatency()
{
    CorpusLatency slowest;
    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    if (corpus.isEmpty())
        return slowest;
    ViewedWindow viewed;
    const Inspector *inspector = Inspector::install(viewed.window);
    QDirIterator files(corpus, {"*.bmp"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // A header that cannot be read gives a warning, which waits for the user.
        if (!viewed.window.ouvrirFichier(path))
            continue;
        const Latency measured = latency(
            viewed,
            [&] {
                if (QWidget *shown = viewed.window.findChild<InspectorWindow *>())
                    shown->close();
                viewed.open(path);
            },
            [&] {
                viewed.trigger("actionProprietes");
                while (inspector->isChecking())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            });
        if (measured.median > slowest.latency.median)
            slowest = {measured, QDir(corpus).relativeFilePath(path)};
    }
    return slowest;
}

// A start-up takes under a millisecond and its goal is a ratio close to 1:
// more and shorter repetitions.
const int startRepetitions = 301;
const double startMinTime = 0.005;

void StartMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        MainWindow window;
        showUntilPainted(window);
    }
}
BENCHMARK(StartMainWindow)
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(startMinTime)->Repetitions(startRepetitions);

// The main window's widgets put together by hand, without its class: what
// the toolkit itself needs to build and paint them.
void StartSameWidgets(benchmark::State &state)
{
    for (auto _ : state) {
        QMainWindow window;
        Ui::MainWindow form;
        form.setupUi(&window);
        // Added empty and given their texts after, as the window's class
        // does: built the other way round, the window takes a third longer
        // to show.
        QLabel *const labels[] = {new QLabel, new QLabel, new QLabel};
        for (int stretch = 1; stretch <= 3; ++stretch)
            form.statusBar->addWidget(labels[stretch - 1], stretch);
        labels[0]->setText("Largeur=0 pixels");
        labels[1]->setText("Hauteur=0 pixels");
        labels[2]->setText("Taille=0 octets");
        showUntilPainted(window);
    }
}
BENCHMARK(StartSameWidgets)
    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(startMinTime)->Repetitions(startRepetitions);

// Keeps the medians of what the benchmarks measured, for the goals.
class Recorder : public benchmark::ConsoleReporter
{
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            const double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            seconds[name] = time;
            const auto bytes = run.counters.find("bytes_read");
            if (bytes != run.counters.end())
                bytesRead[name] = bytes->second.value;
        }
    }

    // Median real time per iteration in seconds; a benchmark that failed
    // has no median, and no entry.
    std::map<std::string, double> seconds;
    std::map<std::string, double> bytesRead;
};

void goal(const char *name, double measured, double limit, int precision = 3, const char *unit = "")
{
    std::printf("goal %s: %.*f%s (limit %.*f%s) %s\n", name, precision, measured, unit, precision, limit,
                unit, measured >= 0 && measured <= limit ? "ok" : "over");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says this each time a window shows.
    static const QtMessageHandler toolkitHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (!message.contains("propagateSizeHints"))
                toolkitHandler(type, context, message);
        });
    QApplication application(argc, argv);
    QTemporaryDir folder;
    files = &folder;
    // The recent files go to the benchmarks' folder, not to the user's settings.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.filePath("settings"));
    writeFixtures();
    // Written out now, so that the writing back of some 250 MB does not fall
    // on the measurements.
    ::sync();

    std::vector<char *> arguments(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving);
    int argumentCount = int(arguments.size());
    benchmark::Initialize(&argumentCount, arguments.data());
    registerPictureBenchmarks();
    registerViewBenchmarks();
    // Benchmarks chosen by name (--benchmark_filter) run alone: the goals
    // need them all, and the measurements around them.
    if (!benchmark::GetBenchmarkFilter().empty()) {
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }

    // Memory first, each open the first of a window of its own. What earlier
    // opens freed goes back to the system before each, so that an open that
    // takes it again counts it.
    std::vector<double> growthMiB;
    for (const Picture &picture : pictures) {
        MainWindow window;
        showUntilPainted(window);
        malloc_trim(0);
        const qint64 emptyWindowKiB = statusKiB("VmRSS:");
        resetPeakMemory();
        window.loadFile(filePath(picture));
        growthMiB.push_back(showsPicture(window) ? (statusKiB("VmHWM:") - emptyWindowKiB) / 1024.0 : -1);
    }

    // The 24-bit pictures larger than the image area: their opens read the
    // visible bytes of the visible rows.
    const char *const large[] = {"6000x6000", "20000x20000", "60000x60000"};
    std::vector<qint64> bytesPerOpen;
    {
        MainWindow window;
        for (const char *name : large) {
            const QString path = filePath(pictureNamed(name));
            bytesPerOpen.push_back(bytesReadBy([&] { window.loadFile(path); }));
        }
    }

    // The view's peak memory over the whole pan and over a fit of the
    // 60000 x 60000 picture, from where its open left it.
    const QString giantPath = filePath(pictureNamed("60000x60000"));
    auto viewGrowthMiB = [&](const std::function<void(ViewedWindow &)> &work) {
        ViewedWindow viewed;
        viewed.open(giantPath);
        malloc_trim(0);
        const qint64 openedKiB = statusKiB("VmRSS:");
        resetPeakMemory();
        work(viewed);
        return viewed.showsView() ? (statusKiB("VmHWM:") - openedKiB) / 1024.0 : -1;
    };
    const double panGrowthMiB = viewGrowthMiB([](ViewedWindow &viewed) {
        for (int step = 0; step < panSteps; ++step)
            panStep(viewed, step);
    });
    const double fitGrowthMiB = viewGrowthMiB([](ViewedWindow &viewed) {
        viewed.trigger("actionAjuster");
        viewed.settle();
    });
    const double reloadsGrowthMiB = reloadGrowthMiB(600);
    const PaneScroll paneScroll = bytePaneScroll(giantPath);
    // The export of the 20000 x 20000 picture, from the program's own memory.
    double exportGrowthMiB = -1;
    {
        malloc_trim(0);
        const qint64 beforeKiB = statusKiB("VmRSS:");
        resetPeakMemory();
        if (PngExport(filePath("shades-20000x20000.bmp")).write(filePath("export.png")) == PngExport::Result::Written)
            exportGrowthMiB = (statusKiB("VmHWM:") - beforeKiB) / 1024.0;
    }

    // The comparison of the pair one pixel apart, from the program's own
    // memory; and an RLE8 picture against its own rows.
    double compareGrowthMiB = -1;
    {
        malloc_trim(0);
        const qint64 beforeKiB = statusKiB("VmRSS:");
        resetPeakMemory();
        PictureComparison comparison(filePath("shades-20000x20000.bmp"), filePath(onePixelApart));
        if (comparison.compare() && comparison.result().differentPixels == 1)
            compareGrowthMiB = (statusKiB("VmHWM:") - beforeKiB) / 1024.0;
    }
    PictureComparison rle8AgainstRows(filePath(viewPictures[0]), rowsPath(viewPictures[0]));
    const double rle8DifferentPixels =
        rle8AgainstRows.compare() && rle8AgainstRows.result().sizesAgree()
            ? double(rle8AgainstRows.result().differentPixels)
            : -1;

    Recorder recorder;
    // The start-ups on their own first: a ratio near 1 of sub-millisecond
    // times, which the large pictures' allocations and page faults in
    // between would blur.
    benchmark::RunSpecifiedBenchmarks(&recorder, "^Start");
    benchmark::RunSpecifiedBenchmarks(&recorder, "-^Start");
    benchmark::Shutdown();

    // How long the window cannot answer while the view reads.
    ViewedWindow &fitted = keptWindow("FitView/60000x60000", [&](ViewedWindow &viewed) { viewed.open(giantPath); });
    const Latency fitLatency = latency(
        fitted, [&] { fitted.trigger("actionTailleReelle"); }, [&] { fitted.trigger("actionAjuster"); });
    ViewedWindow &parts = partsWindow(pictureNamed("rle8-30000x20000"));
    const auto partLatency = [&](PicturePart from, PicturePart to) {
        return latency(parts, [&] { parts.scrollTo(scrollValues(parts, from)); },
                       [&] { parts.scrollTo(scrollValues(parts, to)); });
    };
    const Latency middleLatency = partLatency(PicturePart::BottomRight, PicturePart::Middle);
    const Latency bottomRightLatency = partLatency(PicturePart::Middle, PicturePart::BottomRight);
    const CorpusLatency inspectorSlowest = inspectorLatency();
    keptWindows.clear();
    // How long the window cannot answer as its view is fitted while the
    // whole pictures are compared on the worker thread.
    ViewedWindow &counting = comparingWindow("Counting/compare-60000x60000", false);
    const Latency countLatency = latency(
        counting, [&] { counting.trigger("actionTailleReelle"); }, [&] { counting.trigger("actionAjuster"); });
    const bool countedMeanwhile = counting.counts > 0;
    keptWindows.clear();
    const PanFigures pans = panFigures(filePath(pictureNamed("6000x6000")), giantPath, cachedPanPasses);
    std::vector<double> slowestSteps = pans.slowestOfPass;
    std::sort(slowestSteps.begin(), slowestSteps.end());
    const double slowestStepMedian = slowestSteps.empty() ? -1 : slowestSteps[slowestSteps.size() / 2];
    const double slowestStepWorst = slowestSteps.empty() ? -1 : slowestSteps.back();

    auto time = [&](const std::string &name) {
        const auto found = recorder.seconds.find(name);
        return found == recorder.seconds.end() ? -1.0 : found->second;
    };
    auto quotient = [](double measured, double floor) {
        return measured > 0 && floor > 0 ? measured / floor : -1.0;
    };
    auto ratio = [&](const char *name, const char *floor) { return quotient(time(name), time(floor)); };
    auto timePerStreamByte = [&](const char *name) {
        const Picture &picture = pictureNamed(name);
        const qint64 streamSize = QFileInfo(filePath(picture)).size() - bitmaps::pixelOffset(rle8Parts(picture));
        return time(std::string("OpenCommand/") + name) / double(streamSize);
    };
    double mostHeaderBytes = 0;
    for (const auto &entry : recorder.bytesRead) {
        if (entry.first.rfind("HeaderAnalysis/", 0) == 0)
            mostHeaderBytes = std::max(mostHeaderBytes, entry.second);
    }
    auto bytesReadByReport = [&](const char *name) {
        const auto found = recorder.bytesRead.find(std::string("InfoReport/") + name);
        return found == recorder.bytesRead.end() ? -1.0 : found->second;
    };

    std::printf("\n");
    goal("header-cost-4GiB-vs-1KiB", ratio("HeaderAnalysis/4GiB", "HeaderAnalysis/1KiB"), 1.2);
    goal("header-bytes-read", mostHeaderBytes, 54, 0, " B");
    goal("open-6000x6000-vs-image-reader",
         ratio("OpenCommand/6000x6000", "ImageReaderAlone/6000x6000"), 0.02);
    goal("open-20000x20000-vs-6000x6000",
         ratio("OpenCommand/20000x20000", "OpenCommand/6000x6000"), 1.5);
    goal("open-60000x60000-vs-6000x6000",
         ratio("OpenCommand/60000x60000", "OpenCommand/6000x6000"), 1.5);
    goal("open-565-6000x6000-vs-6000x6000",
         ratio("OpenCommand/565-6000x6000", "OpenCommand/6000x6000"), 1.2);
    goal("open-rle8-8000x8000-vs-image-reader",
         ratio("OpenCommand/rle8-8000x8000", "ImageReaderAlone/rle8-8000x8000"), 0.25);
    goal("open-rle8-30000x30000-vs-8000x8000-per-stream-byte",
         quotient(timePerStreamByte("rle8-30000x30000"), timePerStreamByte("rle8-8000x8000")), 1.3);
    for (size_t i = 0; i < growthMiB.size(); ++i) {
        const std::string name = std::string("open-") + pictures[i].name + "-peak-memory-growth";
        goal(name.c_str(), growthMiB[i], 2, 2, " MiB");
    }
    for (size_t i = 0; i < bytesPerOpen.size(); ++i) {
        const Picture &picture = pictureNamed(large[i]);
        const qint64 visibleRows = std::min(picture.height, shownArea.height());
        const qint64 visibleRowBytes = std::min(picture.width, shownArea.width()) * 3;
        const qint64 headerReaderBytes = 54;
        const qint64 pixelOffset = 54;
        const qint64 limit = headerReaderBytes + pixelOffset + visibleRows * visibleRowBytes;
        const std::string name = std::string("open-bytes-read-") + picture.name;
        goal(name.c_str(), double(bytesPerOpen[i]), double(limit), 0, " B");
    }
    goal("startup-vs-same-widgets", ratio("StartMainWindow", "StartSameWidgets"), 1.05);
    goal("info-program-60000x60000-vs-version", ratio("Program/info-60000x60000", "Program/version"), 1.1);
    goal("info-rows-pal8-200-20000x20000-vs-cat",
         ratio("Program/info-pal8-200-20000x20000", "CatFile/pal8-200-20000x20000"), 1.3);
    goal("info-report-60000x60000-vs-401x241", ratio("InfoReport/60000x60000", "InfoReport/401x241"), 1.1);
    for (const char *name : {"60000x60000", "565-6000x6000", "rle8-8000x8000"}) {
        const std::string goalName = std::string("info-bytes-read-") + name;
        goal(goalName.c_str(), bytesReadByReport(name), double(headerBytes(name)), 0, " B");
    }
    goal("view-pan-step-60000x60000-vs-open-6000x6000", quotient(pans.typical, pans.open), 2);
    goal("view-pan-slowest-step-median-60000x60000-vs-open-6000x6000", quotient(slowestStepMedian, pans.open), 2);
    goal("view-pan-slowest-step-worst-60000x60000-vs-open-6000x6000", quotient(slowestStepWorst, pans.open), 2.5);
    goal("view-pan-slowest-step-worst-60000x60000", slowestStepWorst * 1e3, 50, 1, " ms");
    goal("view-pan-cold-slowest-step-60000x60000-vs-open-6000x6000", quotient(pans.coldSlowest, pans.open), 4);
    goal("view-pan-60000x60000-peak-memory-growth", panGrowthMiB, 64, 2, " MiB");
    goal("view-fit-60000x60000-vs-image-reader",
         ratio("FitView/60000x60000", "ImageReaderAlone/6000x6000"), 1);
    goal("view-fit-60000x60000-peak-memory-growth", fitGrowthMiB, 64, 2, " MiB");
    goal("view-rle8-30000x20000-middle-vs-pass",
         ratio("ViewPart/rle8-30000x20000/middle", "FitView/rle8-30000x20000"), 0.1);
    goal("view-rle8-30000x20000-bottom-right-vs-pass",
         ratio("ViewPart/rle8-30000x20000/bottom-right", "FitView/rle8-30000x20000"), 0.1);
    goal("byte-pane-open-6000x6000-vs-without",
         ratio("OpenWithBytePane/6000x6000", "OpenInViewArea/6000x6000"), 1.1);
    goal("byte-pane-scroll-60000x60000-longest-step", paneScroll.longestStep * 1e3, 50, 1, " ms");
    goal("byte-pane-scroll-60000x60000-memory-growth", paneScroll.growthMiB, 8, 2, " MiB");
    goal("byte-pane-code-rle8-8000x8000-last-row", time("BytePaneCode/rle8-8000x8000") * 1e3, 50, 3, " ms");
    goal("reload-6000x6000-vs-open", ratio("Reload/6000x6000", "OpenWithFileCommands/6000x6000"), 1.2);
    goal("reload-600-times-memory-growth", reloadsGrowthMiB, 2, 2, " MiB");
    goal("folder-step-10000-files-vs-open", ratio("FolderStep/10000", "OpenWithFileCommands/6000x6000"), 1.2);
    goal("view-latency-fit-60000x60000", fitLatency.median * 1e3, 50, 1, " ms");
    goal("compare-view-fit-60000x60000-vs-fit-of-one", ratio("FitView/compare-60000x60000", "FitView/60000x60000"),
         2);
    goal("compare-view-latency-fit-60000x60000-while-counting", countedMeanwhile ? -1 : countLatency.median * 1e3,
         50, 1, " ms");
    goal("view-latency-rle8-30000x20000-to-middle", middleLatency.median * 1e3, 50, 1, " ms");
    goal("view-latency-rle8-30000x20000-to-bottom-right", bottomRightLatency.median * 1e3, 50, 1, " ms");
    goal("export-shades-20000x20000-vs-libpng-from-memory",
         ratio("Program/export-shades-20000x20000", "LibpngFromMemory/shades-20000x20000"), 1.2);
    if (time("External/convert-shades-12000x10000") < 0)
        std::printf("goal export-shades-12000x10000-vs-convert: not measured, ImageMagick's convert-im6.q16 is "
                    "not installed or failed\n");
    else
        goal("export-shades-12000x10000-vs-convert",
             ratio("Program/export-shades-12000x10000", "External/convert-shades-12000x10000"), 1.0);
    goal("export-shades-20000x20000-peak-memory-growth", exportGrowthMiB, 64, 2, " MiB");
    goal("thumbnail-256-60000x60000", time("Program/thumbnail-256-60000x60000"), 1.5, 3, " s");
    goal("compare-shades-20000x20000-one-pixel-vs-cmp",
         ratio("Program/compare-shades-20000x20000-one-pixel", "External/cmp-shades-20000x20000-one-pixel"), 1.5);
    goal("compare-shades-20000x20000-peak-memory-growth", compareGrowthMiB, 64, 2, " MiB");
    goal("compare-rle8-30000x20000-vs-rows-different-pixels", rle8DifferentPixels, 0, 0);
    if (time("External/gdk-pixbuf-thumbnailer-256-shades-1024x1024") < 0)
        std::printf("goal thumbnail-256-shades-1024x1024-vs-gdk-pixbuf-thumbnailer: not measured, "
                    "gdk-pixbuf-thumbnailer is not installed or failed\n");
    else
        goal("thumbnail-256-shades-1024x1024-vs-gdk-pixbuf-thumbnailer",
             ratio("Program/thumbnail-256-shades-1024x1024", "External/gdk-pixbuf-thumbnailer-256-shades-1024x1024"),
             1.0);
    if (inspectorSlowest.file.isEmpty())
        std::printf("goal inspector-latency-corpus: not measured, TAVREL_BMP_CORPUS is not set\n");
    else
        goal("inspector-latency-corpus", inspectorSlowest.latency.median * 1e3, 50, 1, " ms");

    std::printf("for reference, open-401x241-vs-6000x6000: %.3f\n",
                ratio("OpenCommand/401x241", "OpenCommand/6000x6000"));
    std::printf("for reference, median times: header analysis %.1f us (1 KiB), %.1f us (4 GiB); "
                "QImageReader::read() %.1f ms (6000x6000), %.1f ms (rle8-8000x8000)\n",
                time("HeaderAnalysis/1KiB") * 1e6, time("HeaderAnalysis/4GiB") * 1e6,
                time("ImageReaderAlone/6000x6000") * 1e3, time("ImageReaderAlone/rle8-8000x8000") * 1e3);
    std::printf("for reference, median times: open command");
    for (const Picture &picture : pictures)
        std::printf(" %.3f ms (%s)", time(std::string("OpenCommand/") + picture.name) * 1e3, picture.name);
    std::printf("\nfor reference, RLE8 open command per stream byte: %.2f ns (8000x8000), "
                "%.2f ns (30000x30000)\n",
                timePerStreamByte("rle8-8000x8000") * 1e9, timePerStreamByte("rle8-30000x30000") * 1e9);
    std::printf("for reference, median times: start-up %.3f ms, same widgets %.3f ms\n",
                time("StartMainWindow") * 1e3, time("StartSameWidgets") * 1e3);
    std::printf("for reference, median times: tavrel --version %.1f ms, tavrel --info 60000x60000 %.1f ms; "
                "report and text %.1f us (401x241), %.1f us (60000x60000)\n",
                time("Program/version") * 1e3, time("Program/info-60000x60000") * 1e3,
                time("InfoReport/401x241") * 1e6, time("InfoReport/60000x60000") * 1e6);
    std::printf("for reference, view in 1600 x 1000: open 6000x6000 %.1f ms one after the other, %.1f ms amid the "
                "benchmarks; pan step 60000x60000 %.1f ms; fit 60000x60000 %.1f ms\n",
                pans.open * 1e3, time("OpenInViewArea/6000x6000") * 1e3, pans.typical * 1e3,
                time("FitView/60000x60000") * 1e3);
    std::printf("for reference, the slowest of the %d steps of each pan of 60000x60000: %.1f ms in the first, then",
                panSteps, pans.coldSlowest * 1e3);
    for (const double slowestStep : pans.slowestOfPass)
        std::printf(" %.1f", slowestStep * 1e3);
    std::printf(" ms\n");
    std::printf("for reference, median times in 1600 x 1000 with the file commands: open 6000x6000 %.1f ms, "
                "reload %.1f ms, step through 10,000 files %.1f ms\n",
                time("OpenWithFileCommands/6000x6000") * 1e3, time("Reload/6000x6000") * 1e3,
                time("FolderStep/10000") * 1e3);
    std::printf("for reference, the difference of 60000x60000 and the same but one pixel: fit %.1f ms; longest "
                "wait of a 10 ms timer while the whole pictures are counted, worst of 11 fits %.1f ms%s\n",
                time("FitView/compare-60000x60000") * 1e3, countLatency.worst * 1e3,
                countedMeanwhile ? " (the count ended first: not measured)" : "");
    std::printf("for reference, view of rle8-30000x20000: pass %.1f ms, middle %.1f ms, bottom-right %.1f ms\n",
                time("FitView/rle8-30000x20000") * 1e3, time("ViewPart/rle8-30000x20000/middle") * 1e3,
                time("ViewPart/rle8-30000x20000/bottom-right") * 1e3);
    std::printf("for reference, longest waits of a 10 ms timer, worst of 11 trials: fit 60000x60000 %.1f ms, "
                "rle8-30000x20000 to the middle %.1f ms, to the bottom-right %.1f ms\n",
                fitLatency.worst * 1e3, middleLatency.worst * 1e3, bottomRightLatency.worst * 1e3);
    std::printf("for reference, median times: tavrel --export %.1f s (shades-20000x20000), %.1f s "
                "(shades-12000x10000); libpng from memory %.1f s (20000x20000); convert %.1f s (12000x10000); "
                "tavrel --thumbnail 256 %.1f ms (60000x60000), %.1f ms (1024x1024); gdk-pixbuf-thumbnailer "
                "%.1f ms (1024x1024)\n",
                time("Program/export-shades-20000x20000"), time("Program/export-shades-12000x10000"),
                time("LibpngFromMemory/shades-20000x20000"), time("External/convert-shades-12000x10000"),
                time("Program/thumbnail-256-60000x60000") * 1e3, time("Program/thumbnail-256-shades-1024x1024") * 1e3,
                time("External/gdk-pixbuf-thumbnailer-256-shades-1024x1024") * 1e3);
    std::printf("for reference, median times: tavrel --compare %.1f s, cmp %.1f s (shades-20000x20000, one "
                "pixel apart)\n",
                time("Program/compare-shades-20000x20000-one-pixel"),
                time("External/cmp-shades-20000x20000-one-pixel"));
    if (!inspectorSlowest.file.isEmpty())
        std::printf("for reference, the inspector's slowest corpus file: %s, longest wait %.1f ms (median), "
                    "%.1f ms (worst of 11 trials)\n",
                    qPrintable(inspectorSlowest.file), inspectorSlowest.latency.median * 1e3,
                    inspectorSlowest.latency.worst * 1e3);
    return 0;
}
