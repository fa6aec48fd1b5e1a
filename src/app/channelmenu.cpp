/*
 * Builds a submenu of exclusive choices, one per row of a table, that tells the view which channel
 * to show. Nothing is saved: a new menu starts with all channels ticked.
 */
#include "channelmenu.h"

#include "pictureview.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>

namespace {

struct Choice
{
    ViewChannel channel;
    const char *objectName;
    const char *text;
};

// The menu lists the rows in this order.
const Choice choices[] = {
    {ViewChannel::All, "actionCanalTous", QT_TRANSLATE_NOOP("ChannelMenu", "&Tous")},
    {ViewChannel::Red, "actionCanalRouge", QT_TRANSLATE_NOOP("ChannelMenu", "&Rouge")},
    {ViewChannel::Green, "actionCanalVert", QT_TRANSLATE_NOOP("ChannelMenu", "&Vert")},
    {ViewChannel::Blue, "actionCanalBleu", QT_TRANSLATE_NOOP("ChannelMenu", "&Bleu")},
    {ViewChannel::Alpha, "actionCanalAlpha", QT_TRANSLATE_NOOP("ChannelMenu", "&Alpha")},
};

} // namespace

ChannelMenu *ChannelMenu::install(QMainWindow &window, PictureView &view)
{
    return new ChannelMenu(window, view);
}

ChannelMenu::ChannelMenu(QMainWindow &window, PictureView &view) :
    QObject(&window),
    m_choices(new QActionGroup(this))
{
    auto *viewMenu = window.findChild<QMenu *>("menu_Affichage");
    auto *menu = new QMenu(tr("&Canaux"), viewMenu);
    menu->setObjectName("menuCanaux");
    viewMenu->addMenu(menu);

    m_choices->setExclusive(true);
    for (const Choice &choice : choices) {
        auto *action = new QAction(tr(choice.text), &window);
        action->setObjectName(choice.objectName);
        action->setCheckable(true);
        // Only the tick is set here; the view is not told, so it must itself start out showing all
        // channels.
        action->setChecked(choice.channel == ViewChannel::All);
        m_choices->addAction(action);
        menu->addAction(action);
        // Copied into the lambda, while the view is held by reference and so must outlive these
        // actions.
        const ViewChannel channel = choice.channel;
        connect(action, &QAction::triggered, this, [&view, channel] { view.setChannel(channel); });
    }
}
