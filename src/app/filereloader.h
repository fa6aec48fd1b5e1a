#ifndef FILERELOADER_H
#define FILERELOADER_H

#include "filestamp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;
class PictureOpenedEvent;
class PictureView;
QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
QT_END_NAMESPACE

// Reloads the file the window shows when it changes on disk, keeping the
// zoom and the part shown, and on "Fichier > Recharger" (F5). The file's size
// and time are looked at twice a second, and at once when the system tells
// of a change; once they have changed, they are looked at again every
// twentieth of a second, and the file is reloaded when they have stayed the
// same from one look to the next: a write in progress is waited out, a burst
// of writes gives one reload, and a file rewritten ten times a second is
// shown each time. A file that vanishes leaves its picture shown, with a
// notice, until it comes back.
class FileReloader : public QObject
{
    Q_OBJECT

public:
    // Adds the command and watches the window's file, for as long as the window lives.
    static FileReloader *install(MainWindow &window, PictureView &view);

    // How often the file is looked at, in milliseconds: while it stays as
    // read, and once it has changed.
    static constexpr int idlePollInterval = 500;
    static constexpr int changingPollInterval = 50;
    void setPollIntervals(int idle, int changing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FileReloader(MainWindow &window, PictureView &view);

    static bool headerReadable(const QString &path);

    void opened(const PictureOpenedEvent &event);
    void poll();
    void showNotice();
    void placeNotice();

    MainWindow &m_window;
    PictureView &m_view;
    QAction *m_reload;
    QLabel *m_notice;
    QTimer m_poll;
    int m_idleInterval = idlePollInterval;
    int m_changingInterval = changingPollInterval;
    QFileSystemWatcher m_watcher;

    QString m_path;
    // The file as the window last read it, and as the last look found it.
    FileStamp m_shown;
    FileStamp m_seen;
    // Whether the system told of a change since the file was read: a
    // rewrite may keep the size and, on coarse clocks, the time.
    bool m_touched = false;
};

#endif // FILERELOADER_H
