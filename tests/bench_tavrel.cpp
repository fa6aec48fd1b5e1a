// Benchmarks of the header reader, the open command and start-up, each set
// against a floor measured in the same run; ends with one line per goal.

#include "bitmaps.h"
#include "mainwindow.h"
#include "testsupport.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Points at the temporary folder that lives in main, which sets it before writing the fixtures;
// filePath must not be called earlier.
QTemporaryDir *files;

QString filePath(const char *name)
{
    return files->filePath(QString::fromLatin1(name));
}

// A bitmap of `size` bytes whose header claims a 16 x 16 picture; past
// 4 GiB the bytes after the header are a hole in the file, not written.
void writeLargeFile(const char *name, qint64 size)
{
    QFile file(filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bitmaps::filled(16, 16, Qt::gray));
    // The 4 GiB fixture is one byte over this limit and so takes the branch; a size of exactly 4
    // GiB would be written out block by block.
    if (size > Q_INT64_C(1) << 32) {
        file.resize(size);
        return;
    }
    const QByteArray block(1 << 20, '\x55');
    // Whole 1 MiB blocks go in while they fit. For 100 MiB the small picture is already there, so
    // 99 blocks fit and the resize below adds the rest; for 1 KiB none fits and the resize alone
    // sets the length.
    while (file.size() + block.size() <= size)
        file.write(block);
    file.resize(size);
}

void writeFixtures()
{
    writeLargeFile("1KiB.bmp", 1024);
    writeLargeFile("100MiB.bmp", Q_INT64_C(100) << 20);
    writeLargeFile("4GiB.bmp", (Q_INT64_C(4) << 30) + 1);
    bitmaps::write(filePath("6000x6000.bmp"), bitmaps::filled(6000, 6000, QColor(10, 120, 200)));
}

// Takes the number after the first line that starts with `field`, colon included: "VmRSS:    5120
// kB" gives 5120. Returns -1 when no line matches, as when the file cannot be read.
qint64 statusKiB(const char *field)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void HeaderAnalysis(benchmark::State &state, const char *name)
{
    MainWindow window;
    const QString path = filePath(name);
    // Reading /proc/self/io is itself a read, counted once the call returns.
    const qint64 first = bytesRead();
    // The second call sees the bytes the first one read, which gives the cost of one call.
    const qint64 ownRead = bytesRead() - first;
    const qint64 before = bytesRead();
    for (auto _ : state) {
        window.ouvrirFichier(path);
        window.afficherDonneesBmp();
    }
    // The count in `before` leaves out that call's own read, so the last call sees it and it is
    // taken off once. If a call costs 100 bytes and `before` is 200, a loop reading 540 ends at
    // 840, and 840 - 200 - 100 = 540.
    const qint64 read = bytesRead() - before - ownRead;
    state.counters["bytes_read"] = double(read) / double(state.iterations());
}
// The registered names, such as HeaderAnalysis/1KiB, are the keys main looks up for its goals, so
// both must change together.
BENCHMARK_CAPTURE(HeaderAnalysis, 1KiB, "1KiB.bmp");
BENCHMARK_CAPTURE(HeaderAnalysis, 100MiB, "100MiB.bmp");
BENCHMARK_CAPTURE(HeaderAnalysis, 4GiB, "4GiB.bmp");

void OpenCommand(benchmark::State &state)
{
    // Built outside the loop, so that creating the window is not timed, only loading the picture
    // into it again and again.
    MainWindow window;
    for (auto _ : state)
        window.loadFile(filePath("6000x6000.bmp"));
}
BENCHMARK(OpenCommand)->Unit(benchmark::kMillisecond)->MinTime(3);

void ImageReaderAlone(benchmark::State &state)
{
    for (auto _ : state) {
        QImageReader reader(filePath("6000x6000.bmp"));
        // Keeps the compiler from dropping a decode whose result nobody uses.
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(ImageReaderAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

// Shows the window and returns once it has been painted.
void showUntilPainted(QWidget &window)
{
    struct PaintWatch : QObject
    {
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Set just before the widget handles its paint event. The loop below tests the flag
            // only after processEvents has returned, when the painting is done; returning false
            // lets the event go on to the widget.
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

void StartMainWindow(benchmark::State &state)
{
    for (auto _ : state) {
        // Built inside the loop, so construction, first paint and destruction are all part of the
        // measured time.
        MainWindow window;
        showUntilPainted(window);
    }
}
BENCHMARK(StartMainWindow)->Unit(benchmark::kMillisecond)->MinTime(2);

void StartBareWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QMainWindow window;
        // QMainWindow creates its status bar on the first call, so the bare window has one too.
        window.statusBar();
        showUntilPainted(window);
    }
}
BENCHMARK(StartBareWindow)->Unit(benchmark::kMillisecond)->MinTime(2);

// The main window's widgets put together by hand, without its class: what
// the toolkit itself needs to build and paint them.
void StartSameWidgets(benchmark::State &state)
{
    for (auto _ : state) {
        QMainWindow window;
        Ui::MainWindow form;
        form.setupUi(&window);
        for (int stretch = 1; stretch <= 3; ++stretch)
            form.statusBar->addWidget(new QLabel("Largeur=0 pixels"), stretch);
        showUntilPainted(window);
    }
}
BENCHMARK(StartSameWidgets)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps what the benchmarks measured, for the goals.
class Recorder : public benchmark::ConsoleReporter
{
public:
    Recorder() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // The function name leaves out suffixes such as the minimum time, which keeps the keys
            // equal to the registered names. A later run of the same name replaces the earlier
            // one.
            const std::string name = run.run_name.function_name;
            realTime[name] = run.GetAdjustedRealTime();
            const auto bytes = run.counters.find("bytes_read");
            if (bytes != run.counters.end())
                bytesRead[name] = bytes->second.value;
        }
    }

    std::map<std::string, double> realTime;
    std::map<std::string, double> bytesRead;
};

// Meeting the limit exactly counts as ok. The verdict is only printed: main returns 0 either way.
void goal(const char *name, double measured, double limit, const char *unit = "")
{
    std::printf("goal %s: %.3f%s (limit %.3f%s) %s\n", name, measured, unit, limit, unit,
                measured <= limit ? "ok" : "over");
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when constructed; a platform
    // already set in the environment is kept.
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
    writeFixtures();

    // Memory first, before the benchmarks have touched the heap.
    double peakMiB, limitMiB;
    {
        // The inner block destroys this window before the benchmarks start.
        MainWindow window;
        showUntilPainted(window);
        const qint64 emptyWindowKiB = statusKiB("VmRSS:");
        QFile clear("/proc/self/clear_refs");
        clear.open(QIODevice::WriteOnly);
        clear.write("5");   // resets VmHWM, the peak resident size
        clear.close();
        window.loadFile(filePath("6000x6000.bmp"));
        peakMiB = statusKiB("VmHWM:") / 1024.0;
        const double pictureMiB = 6000.0 * 6000.0 * 4 / (1 << 20);
        // The picture at 4 bytes a pixel is about 137.3 MiB, so the limit is some 151.1 MiB on top
        // of what the empty window already held.
        limitMiB = 1.1 * pictureMiB + emptyWindowKiB / 1024.0;
    }

    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();

    // The lookup gives 0 for a benchmark filtered out on the command line, so a ratio means
    // something only when both of its benchmarks ran.
    auto time = [&](const char *name) { return recorder.realTime[name]; };
    double mostBytes = 0;
    for (const auto &entry : recorder.bytesRead)
        mostBytes = std::max(mostBytes, entry.second);

    std::printf("\n");
    goal("header-cost-4GiB-vs-1KiB", time("HeaderAnalysis/4GiB") / time("HeaderAnalysis/1KiB"), 1.2);
    // 54 bytes are the 14-byte file header and the 40-byte information header; the largest count
    // of the three files has to stay within them.
    goal("header-bytes-read", mostBytes, 54, " B");
    goal("open-vs-image-reader", time("OpenCommand") / time("ImageReaderAlone"), 1.10);
    goal("open-peak-memory", peakMiB, limitMiB, " MiB");
    goal("startup-vs-bare-window", time("StartMainWindow") / time("StartBareWindow"), 1.2);
    std::printf("for reference, startup-vs-same-widgets: %.3f\n",
                time("StartMainWindow") / time("StartSameWidgets"));
    return 0;
}
