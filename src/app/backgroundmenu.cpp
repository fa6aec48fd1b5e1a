/*
 * Builds an exclusive submenu of backgrounds for the picture view and ties it to one saved
 * setting. A table drives it: each row becomes a checkable action, and choosing one changes the
 * view and saves the row's key. At construction the saved key is matched against the same table,
 * so that view and tick agree from the start.
 */
#include "backgroundmenu.h"

#include "pictureview.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>

namespace {

const char settingsKey[] = "background";

struct Choice
{
    ViewBackground background;
    const char *objectName;
    const char *text;
    const char *key; // in the settings
};

// Row order is menu order, and the first row is the default. The keys are what is stored, so
// renaming one makes a setting saved under it fall back to that default.
const Choice choices[] = {
    {ViewBackground::Checkerboard, "actionFondDamier", QT_TRANSLATE_NOOP("BackgroundMenu", "&Damier"), "checkerboard"},
    {ViewBackground::Window, "actionFondFenetre",
     QT_TRANSLATE_NOOP("BackgroundMenu", "&Couleur de la fenêtre"), "window"},
    {ViewBackground::White, "actionFondBlanc", QT_TRANSLATE_NOOP("BackgroundMenu", "&Blanc"), "white"},
    {ViewBackground::Black, "actionFondNoir", QT_TRANSLATE_NOOP("BackgroundMenu", "&Noir"), "black"},
};

// As RecentFiles keeps its list: under the application's name twice, in
// the format set as default.
QSettings settings()
{
    const QString name = QCoreApplication::applicationName();
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, name, name);
}

} // namespace

BackgroundMenu *BackgroundMenu::install(QMainWindow &window, PictureView &view)
{
    return new BackgroundMenu(window, view);
}

BackgroundMenu::BackgroundMenu(QMainWindow &window, PictureView &view) :
    QObject(&window),
    m_choices(new QActionGroup(this))
{
    // This menu has to exist by now, so the window's form must be set up first.
    auto *viewMenu = window.findChild<QMenu *>("menu_Affichage");
    auto *menu = new QMenu(tr("&Fond"), viewMenu);
    menu->setObjectName("menuFond");
    viewMenu->addSeparator();
    viewMenu->addMenu(menu);

    const QString saved = settings().value(settingsKey).toString();
    m_choices->setExclusive(true);
    for (const Choice &choice : choices) {
        auto *action = new QAction(tr(choice.text), &window);
        action->setObjectName(choice.objectName);
        action->setCheckable(true);
        m_choices->addAction(action);
        menu->addAction(action);
        const ViewBackground background = choice.background;
        const QString key = QString::fromLatin1(choice.key);
        connect(action, &QAction::triggered, this, [&view, background, key] {
            view.setBackground(background);
            settings().setValue(settingsKey, key);
        });
        // setChecked() does not emit triggered(), so the view is set here directly and nothing is
        // written back to the settings.
        if (key == saved) {
            action->setChecked(true);
            view.setBackground(background);
        }
    }
    // None saved yet, or a setting that names no choice: the first.
    if (!m_choices->checkedAction()) {
        // Actions were added in table order, so the first one stands for choices[0].
        m_choices->actions().first()->setChecked(true);
        view.setBackground(choices[0].background);
    }
}
