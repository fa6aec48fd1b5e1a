#ifndef VIEWEDWINDOW_H
#define VIEWEDWINDOW_H

// The main window with its view, and with what else the window's main
// function installs in it, for the tests of the view and of the commands that
// follow its file, and the pictures they compare.

#include "filereloader.h"
#include "foldernavigation.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "pictureview.h"
#include "recentfiles.h"
#include "windowsupport.h"

#include "bitmaps.h"

#include <QAction>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

// Settings in files of the folder, never in the user's own place (on
// Windows, the registry).
inline void useThrowawaySettings(const QTemporaryDir &dir)
{
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.filePath("settings"));
}

// The window with its view, as the window's main function sets them up.
struct ViewedWindow
{
    ViewedWindow()
    {
        window.show();
        view = PictureView::install(window, [this](const QString &path) { return window.loadFile(path); });
    }

    bool open(const QString &path) { return window.loadFile(path) && settle(); }
    // Waits until the view has read all it should.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !view->isBusy(); }, 20000);
    }

    QLabel *image() const { return window.findChild<QLabel *>("imageBMP"); }
    QWidget *area() const { return window.findChild<QWidget *>("formLayoutWidget"); }
    QLabel *labelNamed(const char *name) const { return window.findChild<QLabel *>(name); }
    QString label(const char *name) const { return labelNamed(name)->text(); }
    QAction *action(const char *name) const { return window.findChild<QAction *>(name); }
    QScrollBar *bar(Qt::Orientation orientation) const
    {
        for (QScrollBar *bar : window.centralWidget()->findChildren<QScrollBar *>()) {
            if (bar->orientation() == orientation)
                return bar;
        }
        return nullptr;
    }
    QPoint scrolled() const { return QPoint(bar(Qt::Horizontal)->value(), bar(Qt::Vertical)->value()); }
    QPoint farthest() const { return QPoint(bar(Qt::Horizontal)->maximum(), bar(Qt::Vertical)->maximum()); }
    qreal ratio() const { return image()->devicePixelRatioF(); }
    QImage shown() const { return shownPixmap(image()).toImage().convertToFormat(QImage::Format_ARGB32); }

    void send(QEvent *event) { QCoreApplication::sendEvent(area(), event); }
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button = Qt::NoButton)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, area()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        send(&event);
    }
    void wheel(const QPoint &at, const QPoint &angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, area()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        send(&event);
    }

    MainWindow window;
    PictureView *view;
};

// The same window with the commands that follow its file too.
struct FileCommandsWindow : QObject, ViewedWindow
{
    // Looks at the file every `pollInterval` milliseconds.
    explicit FileCommandsWindow(int pollInterval = 20)
    {
        FileReloader::install(window, *view)->setPollIntervals(pollInterval, pollInterval);
        FolderNavigation::install(window, *view);
        RecentFiles::install(window);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == PictureOpenedEvent::type())
            ++opens;
        return false;
    }

    // PictureOpenedEvents the window has sent: opens and reloads.
    int opens = 0;
};

// A picture whose every pixel has a colour of its own, `salt` telling
// one such picture from another.
inline QImage numbered(int width, int height, int salt = 0)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb((x + salt) & 0xff, y & 0xff, ((x >> 8) << 4 | (y >> 8)) ^ salt));
    }
    return picture;
}

// What the area shows of `picture` at `scale` device pixels a picture
// pixel, scrolled by `offset` device pixels: the picture pixel under each
// device pixel's centre.
inline QImage expectedView(const QImage &picture, double scale, const QPoint &offset, const QSize &size)
{
    QImage view(size, QImage::Format_ARGB32);
    for (int v = 0; v < size.height(); ++v) {
        const int y = std::min(picture.height() - 1, int(std::floor((offset.y() + v + 0.5) / scale)));
        for (int u = 0; u < size.width(); ++u) {
            const int x = std::min(picture.width() - 1, int(std::floor((offset.x() + u + 0.5) / scale)));
            view.setPixel(u, v, picture.pixel(x, y));
        }
    }
    return view;
}

// Compares what the window shows with what it should at its zoom and scroll
// position: empty when it does, or says where it does not.
inline QString viewDifference(const ViewedWindow &viewed, const QImage &picture)
{
    const double scale = viewed.view->zoom() * viewed.ratio();
    const QPoint offset(qRound(viewed.scrolled().x() * viewed.ratio()), qRound(viewed.scrolled().y() * viewed.ratio()));
    const QImage shown = viewed.shown();
    const QSize area = viewed.area()->size() * viewed.ratio();
    const QSize content(int(std::ceil(picture.width() * scale - 1e-6)), int(std::ceil(picture.height() * scale - 1e-6)));
    const QSize size = area.boundedTo(QSize(content.width() - offset.x(), content.height() - offset.y()));
    if (shown.size() != size) {
        return QString("shows %1 x %2 device pixels, expected %3 x %4")
            .arg(shown.width()).arg(shown.height()).arg(size.width()).arg(size.height());
    }
    return bitmaps::firstDifference(shown, expectedView(picture, scale, offset, size), 0);
}

#endif // VIEWEDWINDOW_H
