#ifndef RECENTFILES_H
#define RECENTFILES_H

#include <QObject>
#include <QStringList>
#include <QTimer>

class MainWindow;
QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
QT_END_NAMESPACE

// "Fichier > Fichiers récents": the last files opened, however they were,
// most recent first, kept between runs in the user's settings under the
// application's name. A file that no longer opens gives its warning and
// leaves the list; "Effacer la liste" empties it.
class RecentFiles : public QObject
{
    Q_OBJECT

public:
    // Adds the menu and follows the window's files, for as long as the window lives.
    static RecentFiles *install(MainWindow &window);
    ~RecentFiles() override;

    static constexpr int maximumCount = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit RecentFiles(MainWindow &window);

    void add(const QString &path);
    void open(const QString &path);
    void clear();
    void changed();
    void enableCommands();
    void save();
    void showList();

    MainWindow &m_window;
    QMenu *m_menu;
    QAction *m_clear;
    QStringList m_files;
    // The list is saved a moment after its last change: stepping through a
    // folder does not write the settings at each file.
    QTimer m_save;
};

#endif // RECENTFILES_H
