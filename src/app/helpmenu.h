#ifndef HELPMENU_H
#define HELPMENU_H

#include <QObject>

QT_BEGIN_NAMESPACE
class QMainWindow;
class QKeySequence;
QT_END_NAMESPACE

// "Aide": "Raccourcis clavier", a table of the keys of every menu's commands
// and of the image area, and "À propos de Tavrel": the version and its
// date, the licence, the toolkit's version at run time and the bitmaps read.
class HelpMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the menu, last of the window's menu bar: install it after the others.
    static HelpMenu *install(QMainWindow &window);

    // A key sequence as the table shows it, with French key names
    // ("Ctrl+Maj+Espace").
    static QString keyText(const QKeySequence &keys);
    // The text of "À propos de Tavrel".
    static QString aboutText();

private:
    explicit HelpMenu(QMainWindow &window);

    void showShortcuts();

    QMainWindow &m_window;
};

#endif // HELPMENU_H
