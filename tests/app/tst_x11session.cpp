#include "bitmaps.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Starts the real tavrel on an Xvfb server of its own and drives it through X
// input only, with xdotool, as a person at the keyboard would.
class tst_X11Session : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void openPicturesAndQuitWithAltX();
    void closeRequestQuits();
    void openFromCommandLine();
    void windowIdentity();

private:
    bool startTavrel(const QStringList &arguments = {});
    xcb_atom_t atom(const char *name);
    QByteArray property(const char *name, xcb_atom_t type);
    QString xdotool(const QStringList &arguments, int timeoutMs = 10000);
    QList<xcb_window_t> visibleWindows(const QStringList &criteria);
    bool isVisible(xcb_window_t window);
    xcb_window_t focusedWindow();
    void requestClose(xcb_window_t window);
    QSize windowSize();
    QImage grabWindow();
    bool showsPicture(const QImage &picture, const QString &screenshotName);
    xcb_window_t openFileDialog(const QDeadlineTimer &deadline);
    bool openThroughMenu(const QString &file);

    QTemporaryDir m_dir;
    QProcess m_xvfb;
    QString m_display;
    xcb_connection_t *m_connection = nullptr;
    QProcess m_tavrel;
    xcb_window_t m_window = 0;
    QImage m_first, m_second;
};

// A 16 x 8 picture in four coloured quarters, not found elsewhere on screen.
static QImage quarters(QColor a, QColor b, QColor c, QColor d)
{
    QImage image(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixelColor(x, y, y < 4 ? (x < 8 ? a : b) : (x < 8 ? c : d));
    return image;
}

void tst_X11Session::initTestCase()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
        QSKIP("Xvfb or xdotool is not installed (scripts/install-deps installs them)");
    QVERIFY(m_dir.isValid());

    // -displayfd picks a free display number and writes it once the server is ready.
    // -noreset: the server would otherwise reset, and refuse connections for
    // a moment, each time its last client leaves, between two runs of tavrel.
    m_xvfb.start(xvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                        "-noreset"});
    if (!m_xvfb.waitForStarted() || !m_xvfb.waitForReadyRead(10000))
        QSKIP(qPrintable("Xvfb cannot start: " + m_xvfb.readAllStandardError()));
    m_display = ":" + QString::fromLatin1(m_xvfb.readAllStandardOutput()).trimmed();

    m_connection = xcb_connect(qPrintable(m_display), nullptr);
    QVERIFY(!xcb_connection_has_error(m_connection));

    m_first = quarters(Qt::red, Qt::green, Qt::blue, Qt::white);
    m_second = quarters(Qt::yellow, Qt::magenta, Qt::cyan, Qt::black);
    QVERIFY(bitmaps::write(m_dir.filePath("first.bmp"), bitmaps::fromImage(m_first)));
    QVERIFY(bitmaps::write(m_dir.filePath("second.bmp"), bitmaps::fromImage(m_second)));
}

void tst_X11Session::cleanupTestCase()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_xvfb.terminate();
    m_xvfb.waitForFinished();
}

void tst_X11Session::cleanup()
{
    if (m_tavrel.state() != QProcess::NotRunning) {
        m_tavrel.kill();
        m_tavrel.waitForFinished();
    }
}

QString tst_X11Session::xdotool(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    process.setProcessEnvironment(environment);
    process.start("xdotool", arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool tst_X11Session::startTavrel(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    m_tavrel.setProcessEnvironment(environment);
    m_tavrel.setProcessChannelMode(QProcess::ForwardedChannels);
    m_tavrel.start(TAVREL_BINARY, arguments);
    if (!m_tavrel.waitForStarted())
        return false;

    const QString found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tavrel$"});
    m_window = found.section('\n', 0, 0).toUInt();
    return m_window != 0;
}

// The windows on screen that `xdotool search` finds with these criteria.
QList<xcb_window_t> tst_X11Session::visibleWindows(const QStringList &criteria)
{
    QList<xcb_window_t> windows;
    const QString found = xdotool(QStringList{"search", "--onlyvisible"} + criteria);
    for (const QString &window : found.split('\n', Qt::SkipEmptyParts))
        windows << window.toUInt();
    return windows;
}

bool tst_X11Session::isVisible(xcb_window_t window)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(m_connection,
                                        xcb_get_window_attributes(m_connection, window), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The window that X hands the keys to.
xcb_window_t tst_X11Session::focusedWindow()
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr),
        &std::free);
    return reply ? reply->focus : xcb_window_t(XCB_NONE);
}

// What a window manager sends when the user clicks a window's close button.
void tst_X11Session::requestClose(xcb_window_t window)
{
    xcb_client_message_event_t request = {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = atom("WM_PROTOCOLS");
    request.data.data32[0] = atom("WM_DELETE_WINDOW");
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&request));
    xcb_flush(m_connection);
}

xcb_atom_t tst_X11Session::atom(const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The bytes of a property of the window; empty when the window has none.
QByteArray tst_X11Session::property(const char *name, xcb_atom_t type)
{
    const uint32_t maxLongs = 1 << 20;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(m_connection,
                               xcb_get_property(m_connection, 0, m_window, atom(name), type, 0,
                                                maxLongs),
                               nullptr),
        &std::free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

QSize tst_X11Session::windowSize()
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr),
        &std::free);
    return geometry ? QSize(geometry->width, geometry->height) : QSize();
}

QImage tst_X11Session::grabWindow()
{
    const QSize size = windowSize();
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(m_connection,
                            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_window, 0, 0,
                                          size.width(), size.height(), ~0u),
                            nullptr),
        &std::free);
    if (!reply)
        return {};
    // A 24-bit screen hands out 32-bit pixels, blue first.
    return QImage(xcb_get_image_data(reply.get()), size.width(), size.height(),
                  QImage::Format_RGB32).copy();
}

// Whether the picture shows, pixel for pixel, at the left edge of the
// window just under the menu bar; waits for the window to repaint.
// The screenshot that shows it, or the last one that did not, is kept in the
// test's folder.
bool tst_X11Session::showsPicture(const QImage &picture, const QString &screenshotName)
{
    QElapsedTimer clock;
    clock.start();
    QImage screen;
    do {
        screen = grabWindow();
        for (int top = 0; top <= 80 && top + picture.height() <= screen.height(); ++top) {
            if (screen.copy(0, top, picture.width(), picture.height()) == picture) {
                screen.save(QDir::current().filePath(screenshotName));
                return true;
            }
        }
        QTest::qWait(50);
    } while (clock.elapsed() < 5000);
    screen.save(QDir::current().filePath("failed-" + screenshotName));
    return false;
}

// X hands each key to the window that holds the input focus as the key is
// sent, and a program that has just shown a window may be busy for a while
// before it gives that window the focus: keys sent meanwhile are lost. So
// each key waits here for what shows that it will land, and what was lost
// is sent again, up to a deadline.

// The file dialog's title, and that of the warnings it shows.
static const QStringList fileDialogName = {"--name", "^Ouvrir une image$"};

// Fichier > Ouvrir with the keyboard; the file dialog's window, or 0.
xcb_window_t tst_X11Session::openFileDialog(const QDeadlineTimer &deadline)
{
    const QString pid = QString::number(m_tavrel.processId());
    while (!deadline.hasExpired()) {
        xdotool({"windowfocus", "--sync", QString::number(m_window)});
        xdotool({"key", "alt+f"});
        // The open menu is a second window of the program.
        if (!QTest::qWaitFor([&] { return visibleWindows({"--pid", pid}).size() > 1; }, 3000))
            continue;
        xdotool({"key", "Return"});
        xcb_window_t dialog = 0;
        if (QTest::qWaitFor([&] { return (dialog = visibleWindows(fileDialogName).value(0)); },
                            10000))
            return dialog;
        xdotool({"key", "Escape"});
    }
    return 0;
}

// The file's name typed into the file dialog, then Return; whether the
// dialog took it and closed. Qt gives the dialog's name field the focus as
// the dialog opens: the keys go there once the dialog holds X's focus.
bool tst_X11Session::openThroughMenu(const QString &file)
{
    const QDeadlineTimer deadline(30000);
    const xcb_window_t dialog = openFileDialog(deadline);
    if (!dialog)
        return false;
    while (!deadline.hasExpired()) {
        if (!QTest::qWaitFor([&] { return focusedWindow() == dialog; }, 3000))
            xdotool({"windowfocus", "--sync", QString::number(dialog)});
        // Anything a lost attempt left in the field is selected, and replaced.
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "10", file});
        xdotool({"key", "Return"});
        if (QTest::qWaitFor([&] { return !isVisible(dialog); }, 5000))
            return true;
        // A name cut short by lost keys brings a warning over the dialog.
        for (const xcb_window_t window : visibleWindows(fileDialogName)) {
            if (window != dialog)
                requestClose(window);
        }
    }
    return false;
}

void tst_X11Session::openPicturesAndQuitWithAltX()
{
    QVERIFY(startTavrel());
    QCOMPARE(xdotool({"getwindowname", QString::number(m_window)}), QString("Tavrel"));
    QCOMPARE(windowSize(), QSize(400, 300));

    QVERIFY2(openThroughMenu(m_dir.filePath("first.bmp")),
             "the file dialog did not open, or did not take the file's name");
    QVERIFY2(showsPicture(m_first, "x11session-first.png"), "the first picture is not on screen");
    QCOMPARE(windowSize(), QSize(400, 300));

    QVERIFY2(openThroughMenu(m_dir.filePath("second.bmp")),
             "the file dialog did not open again, or did not take the file's name");
    QVERIFY2(showsPicture(m_second, "x11session-second.png"),
             "the second picture did not replace the first");

    // With no window manager, nobody gives the focus back when the dialog closes.
    for (const QDeadlineTimer deadline(20000);
         m_tavrel.state() != QProcess::NotRunning && !deadline.hasExpired();) {
        xdotool({"windowfocus", "--sync", QString::number(m_window)});
        xdotool({"key", "alt+x"});
        m_tavrel.waitForFinished(3000);
    }
    QCOMPARE(m_tavrel.state(), QProcess::NotRunning);
    QCOMPARE(m_tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_tavrel.exitCode(), 0);
}

void tst_X11Session::closeRequestQuits()
{
    QVERIFY(startTavrel());
    requestClose(m_window);
    QVERIFY(m_tavrel.waitForFinished(5000));
    QCOMPARE(m_tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_tavrel.exitCode(), 0);
}

void tst_X11Session::openFromCommandLine()
{
    // Far larger than the window: only its top-left corner shows, at full
    // size. That corner is in four coloured quarters, the rest grey.
    QImage picture(3000, 2000, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    const QRect corner(0, 0, 400, 240);
    for (int y = 0; y < corner.height(); ++y)
        for (int x = 0; x < corner.width(); ++x)
            picture.setPixelColor(x, y, y < 120 ? (x < 200 ? Qt::red : Qt::green)
                                                : (x < 200 ? Qt::blue : Qt::white));
    const QString path = m_dir.filePath("large.bmp");
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(picture)));

    QVERIFY(startTavrel({path}));
    // Above the panel of the zoom and the place, over the area's bottom-left corner.
    QVERIFY2(showsPicture(picture.copy(0, 0, 400, 180), "x11session-argument.png"),
             "the top-left corner of the file given as argument is not on screen");
}

void tst_X11Session::windowIdentity()
{
    QVERIFY(startTavrel());

    // Instance and class, as the desktop entry's StartupWMClass names the latter.
    QCOMPARE(property("WM_CLASS", XCB_ATOM_STRING), QByteArray("tavrel\0Tavrel\0", 14));

    // Width and height first, then as many ARGB pixels.
    const QByteArray icon = property("_NET_WM_ICON", XCB_ATOM_CARDINAL);
    QVERIFY2(icon.size() >= 8, "the window carries no icon");
    const auto *longs = reinterpret_cast<const quint32 *>(icon.constData());
    QCOMPARE(QSize(int(longs[0]), int(longs[1])), QSize(256, 256));
    QVERIFY(icon.size() >= (2 + 256 * 256) * 4);
}

QTEST_GUILESS_MAIN(tst_X11Session)
#include "tst_x11session.moc"
