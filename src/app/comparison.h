#ifndef COMPARISON_H
#define COMPARISON_H

#include "filestamp.h"
#include "picturecomparison.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

class MainWindow;
class PictureOpenedEvent;
class PictureView;
QT_BEGIN_NAMESPACE
class QAction;
class QActionGroup;
class QLabel;
class QProgressBar;
QT_END_NAMESPACE

// "Fichier > Comparer avec…": the window's picture (A) compared with a
// second bitmap (B) that the user picks, shown through the view at the same
// zoom and place as A, B or their difference ("Affichage > Comparaison").
// The status bar says what differs over the whole pictures, counted on a
// worker thread with its progress shown; "Différence suivante" and
// "Différence précédente" bring the next or previous differing pixel into
// view and mark it. A reload of A and a rewrite of B are followed; another
// file opened in the window, or "Fin de la comparaison", ends it.
class Comparison : public QObject
{
    Q_OBJECT

public:
    // Adds the commands to the window, once its view is installed, for as
    // long as the window lives.
    static Comparison *install(MainWindow &window, PictureView &view);
    ~Comparison() override;

    // Compares the window's picture with the file at `path`, through the
    // checks and warnings of an open; false when it cannot be read.
    bool compareWith(const QString &path);

    // How often B is looked at, in milliseconds, as the window's file is.
    void setPollIntervals(int idle, int changing);

signals:
    // The whole pictures have been compared, or could not be.
    void counted();
    // A search for a difference has ended, whether it found one or not.
    void searched();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Comparison(MainWindow &window, PictureView &view);

    void opened(const PictureOpenedEvent &event);
    void chooseFile();
    void end();
    void count();
    void progressed(int generation, qint64 done, qint64 rows);
    void countFinished(int generation, bool compared, const PictureComparison::Result &result,
                       const QString &failedFile, const QString &error);
    void search(PictureComparison::Direction direction);
    void searchFinished(int generation, const std::optional<QPoint> &found, PictureComparison::Direction direction);
    void pollB();
    void showStatus();

    MainWindow &m_window;
    PictureView &m_view;
    QAction *m_compare;
    QAction *m_end;
    QAction *m_next;
    QAction *m_previous;
    QActionGroup *m_views;
    QLabel *m_status;
    QProgressBar *m_progress;

    QString m_pathA;
    QString m_pathB;
    // What the status says of the whole pictures, and of the last search.
    QString m_counts;
    QString m_searchNote;

    QThreadPool m_countPool;
    QThreadPool m_searchPool;
    std::shared_ptr<std::atomic<int>> m_countGeneration;
    std::shared_ptr<std::atomic<int>> m_searchGeneration;

    // B as last read and as last seen, looked at as FileReloader looks at A.
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    int m_idleInterval;
    int m_changingInterval;
    FileStamp m_shownB;
    FileStamp m_seenB;
    bool m_touched = false;
};

#endif // COMPARISON_H
