/*
 * Keeps the properties window in step with the file the main window shows. An opened-picture event
 * records the path and drops any check under way; the headers are then read at once if the
 * properties window is visible, or else at the next show(). After a good read, a pool thread
 * carries out the stream check and hands its report back through a queued call. A shared counter,
 * raised for each opened file and each check, tells whether a result is still wanted.
 */
#include "inspector.h"

#include "inspectorwindow.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "regularfile.h"
#include "reportreader.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRunnable>

Inspector *Inspector::install(MainWindow &window)
{
    return new Inspector(window);
}

Inspector::Inspector(MainWindow &window) :
    QObject(&window),
    m_window(window),
    m_generation(std::make_shared<std::atomic<int>>(0))
{
    m_pool.setMaxThreadCount(1);
    addAction();
    m_window.installEventFilter(this);
}

Inspector::~Inspector()
{
    // Raising the counter comes first, so that a running check sees itself cancelled and the wait
    // is short. The wait is needed because the task uses this object.
    ++*m_generation;
    m_pool.clear();
    m_pool.waitForDone();
}

// In the file menu, between the open command and the quit command, each in
// a group of its own.
void Inspector::addAction()
{
    auto *menu = m_window.findChild<QMenu *>("menu_Fichier");
    auto *quit = m_window.findChild<QAction *>("actionQuitter");
    m_action = new QAction(tr("Propriétés…"), &m_window);
    m_action->setObjectName("actionProprietes");
    m_action->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    m_action->setEnabled(false);
    connect(m_action, &QAction::triggered, this, &Inspector::show);

    const QList<QAction *> actions = menu->actions();
    const int quitAt = int(actions.indexOf(quit));
    // Going before the separator above the quit command, if there is one, leaves that command
    // alone in its group.
    QAction *before = quitAt > 0 && actions.at(quitAt - 1)->isSeparator() ? actions.at(quitAt - 1) : quit;
    menu->insertSeparator(before);
    menu->insertAction(before, m_action);
}

bool Inspector::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type()) {
        m_path = static_cast<PictureOpenedEvent *>(event)->path();
        m_shown = false;
        m_checking = false;
        ++*m_generation;
        m_pool.clear();
        m_action->setEnabled(true);
        if (m_inspectorWindow && m_inspectorWindow->isVisible())
            inspect();
    }
    return false;
}

void Inspector::show()
{
    if (!m_inspectorWindow)
        m_inspectorWindow = new InspectorWindow(&m_window);
    if (!m_shown)
        inspect();
    m_inspectorWindow->show();
    m_inspectorWindow->raise();
    m_inspectorWindow->activateWindow();
}

void Inspector::selectField(int field)
{
    if (m_inspectorWindow && m_inspectorWindow->isVisible())
        m_inspectorWindow->selectField(field);
}

void Inspector::inspect()
{
    // Set even if the read fails, so that show() does not read the same file again.
    m_shown = true;
    HeaderReport report;
    QString error;
    if (!ReportReader::read(m_path, &report, &error)) {
        m_inspectorWindow->setCheckingStream(false);
        m_inspectorWindow->showError(m_path, error);
        return;
    }
    m_inspectorWindow->showReport(report);
    // Not only streams: rows of palette indices are read too when the
    // palette may be too short for them. For other files the check ends at
    // once.
    m_inspectorWindow->setCheckingStream(true);
    checkStream(report);
}

void Inspector::checkStream(const HeaderReport &report)
{
    const int generation = ++*m_generation;
    m_pool.clear();
    m_checking = true;
    const std::shared_ptr<std::atomic<int>> counter = m_generation;
    const QString path = m_path;
    // The task works on its own copies of the path and report, since the members may change for
    // another file meanwhile.
    m_pool.start(QRunnable::create([this, counter, generation, path, read = report] {
        const auto cancelled = [counter, generation] { return counter->load() != generation; };
        HeaderReport report = read;
        QFile file;
        QString error;
        // A file that can no longer be read keeps the report read at its open.
        if (RegularFile::open(file, path, &error) && !ReportReader::checkStream(file, report, cancelled))
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, report] { checked(generation, report); }, Qt::QueuedConnection);
    }));
}

void Inspector::checked(int generation, const HeaderReport &report)
{
    // A result may already be queued when another file opens: if check 3 has ended and the counter
    // is now 4, its report is dropped here.
    if (generation != *m_generation)
        return;
    m_checking = false;
    m_inspectorWindow->showStreamChecked(report);
    m_inspectorWindow->setCheckingStream(false);
    emit streamChecked();
}
