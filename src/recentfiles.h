#ifndef RECENTFILES_H
#define RECENTFILES_H

#include <QObject>
#include <QStringList>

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

    static constexpr int maximumCount = 10;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit RecentFiles(MainWindow &window);

    void add(const QString &path);
    void open(const QString &path);
    void clear();
    void save();
    void showList();

    MainWindow &m_window;
    QMenu *m_menu;
    QAction *m_clear;
    QStringList m_files;
};

#endif // RECENTFILES_H
