/*
 * Runs a comparison of the window's picture with a second bitmap, from menu commands to status
 * text. A chosen file goes to the view at once, while a count over both files runs on one worker
 * thread and searches for single differing pixels run on another. The workers open the files by
 * path and hand results back through queued calls, so widgets stay on the window's thread. Raising
 * a shared generation number asks the running job to stop and makes its late results be ignored. A
 * timer and a file watcher notice a rewritten B and lead to a new count.
 */
#include "comparison.h"

#include "filemenu.h"
#include "filereloader.h"
#include "headercheck.h"
#include "mainwindow.h"
#include "pictureopenedevent.h"
#include "pictureview.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QRunnable>
#include <QStatusBar>

#include <limits>

namespace {

// Steps of the progress bar.
const int progressSteps = 1000;

} // namespace

Comparison *Comparison::install(MainWindow &window, PictureView &view)
{
    // The constructor makes the window the parent, which deletes the object: the caller only
    // borrows the pointer.
    return new Comparison(window, view);
}

Comparison::Comparison(MainWindow &window, PictureView &view) :
    QObject(&window),
    m_window(window),
    m_view(view),
    m_compare(new QAction(tr("Comparer avec…"), &window)),
    m_end(new QAction(tr("&Fin de la comparaison"), &window)),
    m_next(new QAction(tr("Différence &suivante"), &window)),
    m_previous(new QAction(tr("Différence &précédente"), &window)),
    m_views(new QActionGroup(this)),
    m_status(new QLabel),
    m_progress(new QProgressBar),
    m_countGeneration(std::make_shared<std::atomic<int>>(0)),
    m_searchGeneration(std::make_shared<std::atomic<int>>(0)),
    m_idleInterval(FileReloader::idlePollInterval),
    m_changingInterval(FileReloader::changingPollInterval)
{
    // With one thread per pool, two counts never run at once, nor two searches, yet a search need
    // not wait for a long count.
    m_countPool.setMaxThreadCount(1);
    m_searchPool.setMaxThreadCount(1);

    m_compare->setObjectName("actionComparer");
    m_compare->setEnabled(false);
    connect(m_compare, &QAction::triggered, this, &Comparison::chooseFile);
    addFileMenuGroup(window, {m_compare});

    // The window must already hold a menu with this object name, since the submenu hangs from it.
    auto *viewMenu = window.findChild<QMenu *>("menu_Affichage");
    auto *menu = new QMenu(tr("C&omparaison"), viewMenu);
    menu->setObjectName("menuComparaison");
    viewMenu->addMenu(menu);
    const struct
    {
        ComparedView view;
        const char *name;
        QString text;
        Qt::Key key;
    } views[] = {
        {ComparedView::A, "actionVoirA", tr("Image &A"), Qt::Key_A},
        {ComparedView::B, "actionVoirB", tr("Image &B"), Qt::Key_B},
        {ComparedView::Difference, "actionVoirDifference", tr("&Différence"), Qt::Key_D},
    };
    m_views->setExclusive(true);
    for (const auto &choice : views) {
        auto *action = new QAction(choice.text, &window);
        action->setObjectName(choice.name);
        action->setCheckable(true);
        action->setShortcut(QKeySequence(choice.key));
        m_views->addAction(action);
        menu->addAction(action);
        // A copy, because the lambda outlives the local array that `choice` refers to.
        const ComparedView shown = choice.view;
        connect(action, &QAction::triggered, this, [this, shown] { m_view.showCompared(shown); });
    }
    // Disabling the group disables its three actions together, and so their single-key shortcuts,
    // until a B is there.
    m_views->setEnabled(false);
    menu->addSeparator();
    m_next->setObjectName("actionDifferenceSuivante");
    m_next->setShortcut(QKeySequence(Qt::Key_F3));
    connect(m_next, &QAction::triggered, this, [this] { search(PictureComparison::Direction::Forward); });
    m_previous->setObjectName("actionDifferencePrecedente");
    m_previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(m_previous, &QAction::triggered, this, [this] { search(PictureComparison::Direction::Backward); });
    menu->addActions({m_next, m_previous});
    menu->addSeparator();
    m_end->setObjectName("actionFinComparaison");
    connect(m_end, &QAction::triggered, this, &Comparison::end);
    menu->addAction(m_end);
    for (QAction *action : {m_next, m_previous, m_end})
        action->setEnabled(false);

    // Its text is as long as it needs, and never widens the window.
    m_status->setObjectName("comparaisonLbl");
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setAccessibleName(tr("Comparaison"));
    m_status->hide();
    m_progress->setObjectName("comparaisonProgression");
    m_progress->setRange(0, progressSteps);
    m_progress->setMaximumWidth(100);
    m_progress->setAccessibleName(tr("Progression de la comparaison"));
    m_progress->hide();
    window.statusBar()->addWidget(m_status, 4);
    window.statusBar()->addWidget(m_progress);

    connect(&m_poll, &QTimer::timeout, this, &Comparison::pollB);
    // The flag makes pollB() read B again even if the rewrite left its stamp equal to the one
    // shown. Taking the stamp now gives the next look something to compare with, at the faster
    // pace.
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        m_touched = true;
        m_seenB = FileStamp::of(m_pathB);
        m_poll.start(m_changingInterval);
    });
    // Installed after the view's: the window's opens come here first, so
    // that the view, reading the new picture, already knows whether B
    // stays beside it.
    window.installEventFilter(this);
}

Comparison::~Comparison()
{
    // The order matters: the raised numbers tell running jobs to give up, clear() drops the queued
    // ones, and only then does the wait begin. The jobs hold `this`, so the object must not go
    // before they are done.
    ++*m_countGeneration;
    ++*m_searchGeneration;
    m_countPool.clear();
    m_searchPool.clear();
    m_countPool.waitForDone();
    m_searchPool.waitForDone();
}

void Comparison::setPollIntervals(int idle, int changing)
{
    m_idleInterval = idle;
    m_changingInterval = changing;
    // Goes back to the idle pace even if B was changing; the next pollB() picks the pace again.
    if (m_poll.isActive())
        m_poll.start(idle);
}

// Watches the window alone, as install() set it up.
bool Comparison::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == PictureOpenedEvent::type())
        opened(*static_cast<PictureOpenedEvent *>(event));
    // The event is only observed, so the view's filter and the window still get it.
    return false;
}

// A reload of A is followed; another file ends the comparison.
void Comparison::opened(const PictureOpenedEvent &event)
{
    // Taken before m_pathA is overwritten. Paths are compared as text, so the same file under
    // another spelling ends the comparison.
    const bool reload = event.path() == m_pathA;
    m_pathA = event.path();
    m_compare->setEnabled(true);
    if (m_pathB.isEmpty())
        return;
    if (reload)
        count();
    else
        end();
}

void Comparison::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(&m_window, tr("Comparer avec"), QFileInfo(m_pathA).path(),
                                                      tr("Images (*.bmp)"));
    // An empty path means the dialog was cancelled, and a comparison under way goes on untouched.
    if (!path.isEmpty())
        compareWith(path);
}

bool Comparison::compareWith(const QString &path)
{
    QFile file;
    unsigned char header[54];
    QString error;
    if (!HeaderCheck::read(file, path, header, sizeof header, &error)) {
        HeaderCheck::warn(&m_window, path, error);
        return false;
    }
    file.close();
    // Taken before the picture is opened: if B is rewritten during the read, the next look finds
    // another stamp and reads it again. A stamp taken afterwards would hide that change.
    const FileStamp stamp = FileStamp::of(path);
    auto picture = std::make_shared<PictureSource>();
    if (!picture->open(path, &error)) {
        QMessageBox message(QMessageBox::Warning, "Tavrel", QString(), QMessageBox::Ok, &m_window);
        // The message holds a file name, which could otherwise be taken for rich text.
        message.setTextFormat(Qt::PlainText);
        message.setText(
            tr("Impossible de comparer avec le fichier\n%1\n\n%2").arg(QDir::toNativeSeparators(path), error));
        message.exec();
        return false;
    }

    // Members change only from here on, once B has been read, so a failed choice leaves the
    // earlier comparison as it was.
    m_pathB = path;
    // The test avoids the warning Qt prints when removePaths() gets an empty list.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_watcher.addPath(path);
    m_shownB = stamp;
    m_seenB = stamp;
    m_touched = false;
    m_poll.start(m_idleInterval);

    m_view.markPixel(std::nullopt);
    m_view.setCompared(picture);
    // setChecked() does not emit triggered(), so the view has to be told separately.
    m_window.findChild<QAction *>("actionVoirDifference")->setChecked(true);
    m_view.showCompared(ComparedView::Difference);
    m_views->setEnabled(true);
    for (QAction *action : {m_next, m_previous, m_end})
        action->setEnabled(true);
    count();
    return true;
}

void Comparison::end()
{
    // Nothing is waited for here: a job still running finds its number outdated, and whatever it
    // has already posted is dropped on arrival.
    ++*m_countGeneration;
    ++*m_searchGeneration;
    m_countPool.clear();
    m_searchPool.clear();
    // An empty m_pathB is what tells opened() that no comparison is on; m_pathA stays for the next
    // one.
    m_pathB.clear();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    m_poll.stop();
    m_view.markPixel(std::nullopt);
    m_view.setCompared(nullptr);
    m_window.findChild<QAction *>("actionVoirA")->setChecked(true);
    m_views->setEnabled(false);
    for (QAction *action : {m_next, m_previous, m_end})
        action->setEnabled(false);
    m_counts.clear();
    m_searchNote.clear();
    m_status->hide();
    m_progress->hide();
}

// Counts what differs over the whole pictures on the worker thread,
// dropping any count under way.
void Comparison::count()
{
    // The job keeps its own number: if count 4 is running and this call makes it 5, job 4 sees 5
    // != 4 and stops.
    const int generation = ++*m_countGeneration;
    m_countPool.clear();
    // The maxima of the former count no longer hold, and the new ones are known only at its end.
    m_view.setLargestDifferences(std::nullopt);
    m_counts = tr("Comparaison de l'image entière en cours…");
    m_searchNote.clear();
    m_progress->setValue(0);
    m_progress->show();
    showStatus();

    // The job gets copies of the paths, as the members may change on the window's thread while it
    // runs.
    const std::shared_ptr<std::atomic<int>> counter = m_countGeneration;
    const QString pathA = m_pathA;
    const QString pathB = m_pathB;
    m_countPool.start(QRunnable::create([this, counter, generation, pathA, pathB] {
        PictureComparison comparison(pathA, pathB);
        comparison.setCancelled([counter, generation] { return counter->load() != generation; });
        comparison.setProgress([this, generation](qint64 done, qint64 rows) {
            QMetaObject::invokeMethod(
                this, [this, generation, done, rows] { progressed(generation, done, rows); }, Qt::QueuedConnection);
        });
        const bool compared = comparison.compare();
        // A cancelled comparison must not be reported as a failed one.
        if (counter->load() != generation)
            return;
        // Copied out because `comparison` is gone by the time the queued call runs.
        const PictureComparison::Result result = comparison.result();
        const QString failedFile = comparison.failedFile();
        const QString error = comparison.errorString();
        QMetaObject::invokeMethod(
            this,
            [this, generation, compared, result, failedFile, error] {
                countFinished(generation, compared, result, failedFile, error);
            },
            Qt::QueuedConnection);
    }));
}

void Comparison::progressed(int generation, qint64 done, qint64 rows)
{
    // Multiplies before dividing, in 64 bits, to keep the fraction: 250 rows of 2000 give 250 *
    // 1000 / 2000 = 125 steps. Zero rows would divide by zero.
    if (generation == *m_countGeneration && rows > 0)
        m_progress->setValue(int(done * progressSteps / rows));
}

void Comparison::countFinished(int generation, bool compared, const PictureComparison::Result &result,
                               const QString &failedFile, const QString &error)
{
    // Tested again on the window's thread, since a newer count or end() may have come between the
    // posting and the delivery.
    if (generation != *m_countGeneration)
        return;
    m_progress->hide();
    if (!compared) {
        // Both texts go into one arg() call: with chained calls, a "%2" in the file name would be
        // replaced by the error.
        m_counts = tr("Comparaison impossible : %1 : %2").arg(QDir::toNativeSeparators(failedFile), error);
    } else {
        const qint64 different = result.differentPixels;
        if (different == 0)
            m_counts = tr("Aucun pixel différent sur %1 comparés").arg(result.comparedPixels);
        else if (different == 1)
            m_counts = tr("1 pixel différent sur %1 comparés").arg(result.comparedPixels);
        else
            m_counts = tr("%1 pixels différents sur %2 comparés").arg(different).arg(result.comparedPixels);
        m_counts += tr(" ; écart maximal : rouge %1, vert %2, bleu %3, alpha %4")
                        .arg(result.maxRed)
                        .arg(result.maxGreen)
                        .arg(result.maxBlue)
                        .arg(result.maxAlpha);
        if (result.firstDifference) {
            m_counts += tr(" ; première différence : x=%1 y=%2")
                            .arg(result.firstDifference->x())
                            .arg(result.firstDifference->y());
        }
        if (!result.sizesAgree()) {
            m_counts += tr(" ; les tailles diffèrent : A %1 × %2, B %3 × %4")
                            .arg(result.sizeA.width())
                            .arg(result.sizeA.height())
                            .arg(result.sizeB.width())
                            .arg(result.sizeB.height());
        }
        // Reached only after a full comparison; after a failure the view keeps the empty value set
        // by count().
        m_view.setLargestDifferences(
            ChannelDifferences{result.maxRed, result.maxGreen, result.maxBlue, result.maxAlpha});
    }
    showStatus();
    emit counted();
}

// Looks for the nearest differing pixel after or before the marked one (or
// from either end) on a worker thread of its own, dropping any search
// under way.
void Comparison::search(PictureComparison::Direction direction)
{
    const int generation = ++*m_searchGeneration;
    m_searchPool.clear();
    const bool forward = direction == PictureComparison::Direction::Forward;
    // Without a mark, a forward search starts at x=-1, one place before the first pixel, so that
    // this pixel can be found too; a backward one starts from the largest row number, beyond the
    // last row.
    const QPoint from = m_view.markedPixel().value_or(forward ? QPoint(-1, 0)
                                                              : QPoint(0, std::numeric_limits<int>::max()));
    const std::shared_ptr<std::atomic<int>> counter = m_searchGeneration;
    const QString pathA = m_pathA;
    const QString pathB = m_pathB;
    m_searchPool.start(QRunnable::create([this, counter, generation, pathA, pathB, from, direction] {
        PictureComparison comparison(pathA, pathB);
        comparison.setCancelled([counter, generation] { return counter->load() != generation; });
        const std::optional<QPoint> found = comparison.findDifference(from, direction);
        // A search cut short says nothing about the pixels it did not reach, so its result is
        // dropped.
        if (counter->load() != generation)
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, found, direction] { searchFinished(generation, found, direction); },
            Qt::QueuedConnection);
    }));
}

void Comparison::searchFinished(int generation, const std::optional<QPoint> &found,
                                PictureComparison::Direction direction)
{
    if (generation != *m_searchGeneration)
        return;
    if (found) {
        // The mark is where the next search starts, so repeating the command steps from one
        // difference to the next. When nothing is found, the old mark stays.
        m_view.markPixel(found);
        m_searchNote = tr("différence marquée : x=%1 y=%2").arg(found->x()).arg(found->y());
    } else if (direction == PictureComparison::Direction::Forward) {
        m_searchNote = tr("aucune différence plus loin");
    } else {
        m_searchNote = tr("aucune différence plus haut");
    }
    showStatus();
    emit searched();
}

void Comparison::showStatus()
{
    const QString text = m_searchNote.isEmpty() ? m_counts : m_counts + " ; " + m_searchNote;
    m_status->setText(text);
    // The label may be narrower than its text, so the tooltip carries it whole.
    m_status->setToolTip(text);
    m_status->show();
}

// B is read anew once its size and time have stayed the same from one look
// to the next, as the window's file is; a B that vanishes or cannot be read
// for now leaves its last picture until it changes again.
void Comparison::pollB()
{
    const FileStamp now = FileStamp::of(m_pathB);
    // Compared before m_seenB is overwritten. If B goes from stamp 1 to 2 and then 3, the looks
    // that first see 2 and 3 are unsteady; the next one that sees 3 again reads the file.
    const bool steady = now == m_seenB;
    m_seenB = now;
    if (now == m_shownB && !m_touched) {
        m_poll.start(m_idleInterval);
        return;
    }
    m_poll.start(m_changingInterval);
    // Under a modal dialog m_shownB is left alone, so the change is still pending at the next
    // look.
    if (!steady || QApplication::activeModalWidget())
        return;

    // Recorded before the read is tried, so that a file that fails to open is not tried again at
    // each look, only after another change.
    m_shownB = now;
    m_touched = false;
    m_poll.start(m_idleInterval);
    // A file replaced by a rename is another file than the one watched.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    // A missing file cannot be watched; the timer goes on looking at its path.
    if (now.exists)
        m_watcher.addPath(m_pathB);
    auto picture = std::make_shared<PictureSource>();
    QString error;
    if (!now.exists || !picture->open(m_pathB, &error))
        return;
    m_view.setCompared(picture);
    count();
}
