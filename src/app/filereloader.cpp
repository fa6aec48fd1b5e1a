#include "filereloader.h"

#include "filemenu.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "pictureview.h"
#include "regularfile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>

namespace {

// The window warns about a file shorter than this, whose header cannot
// hold the size, width and height.
const qint64 readableHeaderSize = 26;

} // namespace

FileReloader *FileReloader::install(MainWindow &window, PictureView &view)
{
    return new FileReloader(window, view);
}

FileReloader::FileReloader(MainWindow &window, PictureView &view) :
    QObject(&window),
    m_window(window),
    m_view(view),
    m_reload(new QAction(tr("Recharger"), &window)),
    m_notice(new QLabel(window.centralWidget()))
{
    m_reload->setObjectName("actionRecharger");
    m_reload->setShortcut(QKeySequence(Qt::Key_F5));
    m_reload->setEnabled(false);
    connect(m_reload, &QAction::triggered, this,
            [this] { m_view.open(m_path, PictureView::Placement::SamePart); });
    addFileMenuGroup(window, {m_reload});

    m_notice->setObjectName("noticeLbl");
    m_notice->setWordWrap(true);
    m_notice->setMargin(6);
    m_notice->setAutoFillBackground(true);
    m_notice->setBackgroundRole(QPalette::ToolTipBase);
    m_notice->setForegroundRole(QPalette::ToolTipText);
    m_notice->hide();

    m_poll.setInterval(m_idleInterval);
    connect(&m_poll, &QTimer::timeout, this, &FileReloader::poll);
    // Looks at once, and again a whole interval after the last change told:
    // a write may be told several times over, with no time for the file to
    // be steady in between.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        m_touched = true;
        m_seen = FileStamp::of(m_path);
        m_poll.start(m_changingInterval);
    });
    window.installEventFilter(this);
}

void FileReloader::setPollIntervals(int idle, int changing)
{
    m_idleInterval = idle;
    m_changingInterval = changing;
    m_poll.setInterval(idle);
}

// Watches the window alone, as install() set it up.
bool FileReloader::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type())
        opened(*static_cast<PictureOpenedEvent *>(event));
    else if (event->type() == QEvent::Resize && m_notice->isVisible())
        placeNotice();
    return false;
}

void FileReloader::opened(const PictureOpenedEvent &event)
{
    // Watched anew: a file replaced by a rename is another file than the
    // one the watcher followed.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_watcher.addPath(event.path());
    m_path = event.path();
    m_shown = {true, event.size(), event.modified()};
    m_seen = m_shown;
    m_touched = false;
    m_notice->hide();
    m_reload->setEnabled(true);
    m_poll.start(m_idleInterval);
}

// Whether the window can read the file's header without a warning, which an
// automatic reload must not raise.
bool FileReloader::headerReadable(const QString &path)
{
    QFile file;
    QString error;
    return RegularFile::open(file, path, &error) && file.read(readableHeaderSize).size() == readableHeaderSize;
}

void FileReloader::poll()
{
    const FileStamp now = FileStamp::of(m_path);
    const bool steady = now == m_seen;
    m_seen = now;
    if (now == m_shown && !m_touched) {
        m_poll.start(m_idleInterval);
        return;
    }
    // Restarted: a whole interval after the last change seen.
    m_poll.start(m_changingInterval);
    // A dialog's own event loop runs this too: the reload waits for its end.
    if (!steady || QApplication::activeModalWidget())
        return;

    m_shown = now;
    m_touched = false;
    m_poll.start(m_idleInterval);
    if (!now.exists)
        showNotice();
    else if (headerReadable(m_path))
        m_view.open(m_path, PictureView::Placement::SamePart);
}

void FileReloader::showNotice()
{
    m_notice->setText(tr("Le fichier a disparu : l'image affichée est la dernière lue. "
                         "Elle sera rechargée si le fichier revient."));
    placeNotice();
    m_notice->show();
    m_notice->raise();
}

// Across the top of the image area, above the picture.
void FileReloader::placeNotice()
{
    const int width = m_window.width();
    m_notice->setGeometry(0, 0, width, m_notice->heightForWidth(width));
}
