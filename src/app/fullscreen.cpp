/*
 * Ties a checkable menu action to the window's full-screen state, in both directions. F11 and the
 * menu toggle the action, whose toggled signal changes the window, while Escape only unchecks it.
 * A state change made elsewhere comes back through the event filter, which sets the check mark to
 * match.
 */
#include "fullscreen.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QShortcut>

FullScreen *FullScreen::install(QMainWindow &window)
{
    return new FullScreen(window);
}

FullScreen::FullScreen(QMainWindow &window) :
    QObject(&window),
    m_window(window),
    m_action(new QAction(tr("&Plein écran"), &window))
{
    m_action->setObjectName("actionPleinEcran");
    m_action->setShortcut(QKeySequence(Qt::Key_F11));
    m_action->setCheckable(true);
    connect(m_action, &QAction::toggled, this, &FullScreen::setFullScreen);
    auto *menu = window.findChild<QMenu *>("menu_Affichage");
    menu->addSeparator();
    menu->addAction(m_action);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    connect(escape, &QShortcut::activated, m_action, [this] { m_action->setChecked(false); });
    // The window may leave full screen by other means: the system's own keys.
    window.installEventFilter(this);
}

// Watches the window alone, as the constructor set it up.
bool FullScreen::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        m_action->setChecked(m_window.isFullScreen());
    return false;
}

void FullScreen::setFullScreen(bool on)
{
    // Ends the round trip: when the event filter moves the check mark after the window has
    // changed, both already agree, and m_before must not be overwritten.
    if (on == m_window.isFullScreen())
        return;
    if (on) {
        m_before = m_window.windowState();
        m_window.setWindowState(m_before | Qt::WindowFullScreen);
    } else {
        m_window.setWindowState(m_before & ~Qt::WindowFullScreen);
    }
}
