#include "recentfiles.h"

#include "filemenu.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>

namespace {

const char settingsKey[] = "recentFiles";
const int saveDelay = 1000;
// The widest a file's entry in the menu may be, in pixels: longer paths
// lose their middle.
const int entryWidth = 480;

// Under the application's name twice, as the organisation and the
// application; in the format set as default, which tests set to files of
// their own.
QSettings settings()
{
    const QString name = QCoreApplication::applicationName();
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, name, name);
}

} // namespace

RecentFiles *RecentFiles::install(MainWindow &window)
{
    return new RecentFiles(window);
}

RecentFiles::RecentFiles(MainWindow &window) :
    QObject(&window),
    m_window(window),
    m_menu(new QMenu(tr("Fichiers récents"), &window)),
    m_clear(new QAction(tr("Effacer la liste"), &window)),
    m_files(settings().value(settingsKey).toStringList().mid(0, maximumCount))
{
    m_menu->setObjectName("menuFichiersRecents");
    // The whole path of an entry shortened in its middle.
    m_menu->setToolTipsVisible(true);
    m_clear->setObjectName("actionEffacerLaListe");
    connect(m_clear, &QAction::triggered, this, &RecentFiles::clear);
    m_save.setSingleShot(true);
    m_save.setInterval(saveDelay);
    connect(&m_save, &QTimer::timeout, this, &RecentFiles::save);
    addFileMenuGroup(window, {m_menu->menuAction()});
    // Filled as it opens: a step through a folder changes the list at each file.
    connect(m_menu, &QMenu::aboutToShow, this, &RecentFiles::showList);
    enableCommands();
    window.installEventFilter(this);
}

RecentFiles::~RecentFiles()
{
    if (m_save.isActive())
        save();
}

// Watches the window alone, as install() set it up.
bool RecentFiles::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type())
        add(static_cast<PictureOpenedEvent *>(event)->path());
    return false;
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!m_files.isEmpty() && m_files.first() == absolute)
        return;
    m_files.removeAll(absolute);
    m_files.prepend(absolute);
    m_files = m_files.mid(0, maximumCount);
    changed();
}

void RecentFiles::open(const QString &path)
{
    if (m_window.loadFile(path))
        return;
    m_files.removeAll(path);
    changed();
}

void RecentFiles::clear()
{
    m_files.clear();
    changed();
}

void RecentFiles::changed()
{
    enableCommands();
    m_save.start();
}

void RecentFiles::enableCommands()
{
    m_menu->menuAction()->setEnabled(!m_files.isEmpty());
    m_clear->setEnabled(!m_files.isEmpty());
}

void RecentFiles::save()
{
    m_save.stop();
    settings().setValue(settingsKey, m_files);
}

void RecentFiles::showList()
{
    m_menu->clear();
    const QFontMetrics metrics = m_menu->fontMetrics();
    for (int i = 0; i < m_files.size(); ++i) {
        const QString path = m_files.at(i);
        QString name = metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle, entryWidth);
        name.replace('&', "&&");
        QAction *entry = m_menu->addAction(QString("&%1 %2").arg((i + 1) % 10).arg(name));
        entry->setToolTip(QDir::toNativeSeparators(path));
        connect(entry, &QAction::triggered, this, [this, path] { open(path); });
    }
    m_menu->addSeparator();
    m_menu->addAction(m_clear);
}
