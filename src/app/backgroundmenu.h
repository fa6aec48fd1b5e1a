#ifndef BACKGROUNDMENU_H
#define BACKGROUNDMENU_H

#include <QObject>

class PictureView;
QT_BEGIN_NAMESPACE
class QActionGroup;
class QMainWindow;
QT_END_NAMESPACE

// "Affichage > Fond": what the image area shows behind transparent pixels,
// "Damier" (the first choice), "Couleur de la fenêtre", "Blanc" or "Noir",
// kept between runs in the user's settings.
class BackgroundMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the menu to the window's "Affichage" menu, for as long as the window lives.
    static BackgroundMenu *install(QMainWindow &window, PictureView &view);

private:
    BackgroundMenu(QMainWindow &window, PictureView &view);

    QActionGroup *m_choices;
};

#endif // BACKGROUNDMENU_H
