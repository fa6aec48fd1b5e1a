#ifndef FOLDERNAVIGATION_H
#define FOLDERNAVIGATION_H

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

class MainWindow;
class PictureView;
class ReadoutPanel;
QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

// "Fichier > Image suivante" (Space) and "Image précédente" (Backspace):
// the next or previous bitmap (.bmp or .dib, in any case) of the shown
// file's folder, in natural order, opened as any file is but keeping the
// zoom mode. The view's panel shows the file's place in its folder. The
// folder is listed once, and again when the system tells that it changed
// or, at a step, when its time has changed.
class FolderNavigation : public QObject
{
    Q_OBJECT

public:
    // Adds the commands and follows the window's file, for as long as the window lives.
    static FolderNavigation *install(MainWindow &window, PictureView &view);

    // Less than, equal to or greater than 0 as `a` comes before, with or
    // after `b`: runs of digits compare as numbers ("img2" before "img10"),
    // the rest letter by letter without case, whatever the locale; names
    // equal so are ordered by their exact characters.
    static int compareNaturally(const QString &a, const QString &b);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FolderNavigation(MainWindow &window, PictureView &view);

    void opened(const QString &path);
    void list();
    // Where the file named stands among the files: its index, or that of
    // the first file after it when it is not one of them.
    int position(const QString &name) const;
    bool isListed(const QString &name) const;
    int nextIndex() const;
    void showPlace();
    void step(int direction);

    PictureView &m_view;
    QAction *m_next;
    QAction *m_previous;
    ReadoutPanel *m_panel;
    QFileSystemWatcher m_watcher;
    QTimer m_relist;

    QString m_folder;
    QStringList m_files;
    // When the folder was last listed, and its time then.
    QElapsedTimer m_sinceListing;
    QDateTime m_listedModified;
    // The name of the file shown, and of the last one tried, where the
    // next step starts.
    QString m_shown;
    QString m_current;
};

#endif // FOLDERNAVIGATION_H
