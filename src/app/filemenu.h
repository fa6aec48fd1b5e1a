#ifndef FILEMENU_H
#define FILEMENU_H

#include <QList>

class MainWindow;
QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

// Adds a group of commands to the window's "Fichier" menu, after a separator
// of its own, below the groups added before it and above "Quitter".
void addFileMenuGroup(MainWindow &window, const QList<QAction *> &actions);

#endif // FILEMENU_H
