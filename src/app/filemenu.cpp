/*
 * Inserts a group of actions, led by a separator of its own, into the file menu above the
 * separator that precedes the quit entry.
 */
#include "filemenu.h"

#include "mainwindow.h"

#include <QAction>
#include <QMenu>

void addFileMenuGroup(MainWindow &window, const QList<QAction *> &actions)
{
    auto *menu = window.findChild<QMenu *>("menu_Fichier");
    const QList<QAction *> entries = menu->actions();
    // The separator above "Quitter" stays last but one.
    QAction *before = entries.at(entries.indexOf(window.findChild<QAction *>("actionQuitter")) - 1);
    menu->insertSeparator(before);
    menu->insertActions(before, actions);
}
