#ifndef FULLSCREEN_H
#define FULLSCREEN_H

#include <QObject>

QT_BEGIN_NAMESPACE
class QAction;
class QMainWindow;
QT_END_NAMESPACE

// "Affichage > Plein écran" (F11): the window over the whole screen, its
// menu and status bar still there; F11 again or Échap leaves it.
class FullScreen : public QObject
{
    Q_OBJECT

public:
    // Adds the command to the window's "Affichage" menu, for as long as the window lives.
    static FullScreen *install(QMainWindow &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FullScreen(QMainWindow &window);

    void setFullScreen(bool on);

    QMainWindow &m_window;
    QAction *m_action;
    // The window's states before it went full screen, to go back to.
    Qt::WindowStates m_before;
};

#endif // FULLSCREEN_H
