#include "foldernavigation.h"

#include "filemenu.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "pictureview.h"
#include "readoutpanel.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// A folder that changes is listed again at once, but no sooner than this
// after its last listing, so that a program writing many files has it
// listed a few times a second.
const int relistDelay = 200;

bool isBitmapName(const QString &name)
{
    return name.endsWith(".bmp", Qt::CaseInsensitive) || name.endsWith(".dib", Qt::CaseInsensitive);
}

bool naturallyLess(const QString &a, const QString &b)
{
    return FolderNavigation::compareNaturally(a, b) < 0;
}

} // namespace

FolderNavigation *FolderNavigation::install(MainWindow &window, PictureView &view)
{
    return new FolderNavigation(window, view);
}

FolderNavigation::FolderNavigation(MainWindow &window, PictureView &view) :
    QObject(&window),
    m_view(view),
    m_next(new QAction(tr("Image suivante"), &window)),
    m_previous(new QAction(tr("Image précédente"), &window)),
    m_panel(window.findChild<ReadoutPanel *>())
{
    m_next->setObjectName("actionImageSuivante");
    m_next->setShortcut(QKeySequence(Qt::Key_Space));
    m_previous->setObjectName("actionImagePrecedente");
    m_previous->setShortcut(QKeySequence(Qt::Key_Backspace));
    for (QAction *action : {m_next, m_previous})
        action->setEnabled(false);
    connect(m_next, &QAction::triggered, this, [this] { step(1); });
    connect(m_previous, &QAction::triggered, this, [this] { step(-1); });
    addFileMenuGroup(window, {m_next, m_previous});

    m_relist.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (m_relist.isActive())
            return;
        const qint64 wait = relistDelay - m_sinceListing.elapsed();
        if (wait > 0) {
            m_relist.start(int(wait));
        } else {
            list();
            showPlace();
        }
    });
    connect(&m_relist, &QTimer::timeout, this, [this] {
        list();
        showPlace();
    });
    window.installEventFilter(this);
}

int FolderNavigation::compareNaturally(const QString &a, const QString &b)
{
    // Between equal names, fewer leading zeros first: "7" before "07".
    int zeros = 0;
    int i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            int endA = i, endB = j;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            // The significant digits, at least the last one.
            int firstA = i, firstB = j;
            while (firstA < endA - 1 && a.at(firstA).digitValue() == 0)
                ++firstA;
            while (firstB < endB - 1 && b.at(firstB).digitValue() == 0)
                ++firstB;
            if (endA - firstA != endB - firstB)
                return endA - firstA < endB - firstB ? -1 : 1;
            for (int k = 0; k < endA - firstA; ++k) {
                const int difference = a.at(firstA + k).digitValue() - b.at(firstB + k).digitValue();
                if (difference != 0)
                    return difference;
            }
            if (zeros == 0)
                zeros = (firstA - i) - (firstB - j);
            i = endA;
            j = endB;
            continue;
        }
        const int difference = int(a.at(i).toCaseFolded().unicode()) - int(b.at(j).toCaseFolded().unicode());
        if (difference != 0)
            return difference;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zeros != 0)
        return zeros;
    return a.compare(b);
}

// Watches the window alone, as install() set it up.
bool FolderNavigation::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type())
        opened(static_cast<PictureOpenedEvent *>(event)->path());
    return false;
}

void FolderNavigation::opened(const QString &path)
{
    const QFileInfo file(path);
    m_shown = file.fileName();
    m_current = m_shown;
    const bool newFolder = file.absolutePath() != m_folder;
    if (newFolder) {
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_folder = file.absolutePath();
        m_watcher.addPath(m_folder);
    }
    // Without the system telling of changes, the folder is listed at each
    // file; a bitmap missing from the list may be newer than the listing.
    if (newFolder || m_watcher.directories().isEmpty() || (isBitmapName(m_current) && !isListed(m_current)))
        list();
    showPlace();
}

void FolderNavigation::list()
{
    m_relist.stop();
    m_sinceListing.start();
    m_listedModified = QFileInfo(m_folder).lastModified();
    m_files.clear();
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    std::copy_if(names.begin(), names.end(), std::back_inserter(m_files), isBitmapName);
    std::sort(m_files.begin(), m_files.end(), naturallyLess);
}

int FolderNavigation::position(const QString &name) const
{
    return int(std::lower_bound(m_files.cbegin(), m_files.cend(), name, naturallyLess) - m_files.cbegin());
}

bool FolderNavigation::isListed(const QString &name) const
{
    const int index = position(name);
    return index < m_files.size() && m_files.at(index) == name;
}

void FolderNavigation::showPlace()
{
    const bool listed = isListed(m_shown);
    m_panel->setPlace(listed ? QString("%1 / %2").arg(position(m_shown) + 1).arg(m_files.size()) : QString());
    m_next->setEnabled(nextIndex() < m_files.size());
    m_previous->setEnabled(position(m_current) > 0);
}

int FolderNavigation::nextIndex() const
{
    return isListed(m_current) ? position(m_current) + 1 : position(m_current);
}

// A file that does not open has given its warning: the next step goes on
// from it, while the place shown stays the shown file's. A step sees the
// folder as it is: the system may not have told of a change yet, but the
// folder's time has changed with it.
void FolderNavigation::step(int direction)
{
    if (m_relist.isActive() || QFileInfo(m_folder).lastModified() != m_listedModified)
        list();
    const int index = direction > 0 ? nextIndex() : position(m_current) - 1;
    if (index < 0 || index >= m_files.size())
        return;
    m_current = m_files.at(index);
    if (!m_view.open(QDir(m_folder).filePath(m_current), PictureView::Placement::SameZoomMode))
        showPlace();
}
