#ifndef CHANNELMENU_H
#define CHANNELMENU_H

#include <QObject>

class PictureView;
QT_BEGIN_NAMESPACE
class QActionGroup;
class QMainWindow;
QT_END_NAMESPACE

// "Affichage > Canaux": all the channels of the picture shown ("Tous", the
// first choice), or one of them as grey levels, "Rouge", "Vert", "Bleu" or
// "Alpha" (white for opaque): a stray alpha bit or a swapped mask is seen
// at a glance. It applies to whatever the view shows, compared pictures and
// their difference too.
class ChannelMenu : public QObject
{
    Q_OBJECT

public:
    // Adds the menu to the window's "Affichage" menu, for as long as the window lives.
    static ChannelMenu *install(QMainWindow &window, PictureView &view);

private:
    ChannelMenu(QMainWindow &window, PictureView &view);

    QActionGroup *m_choices;
};

#endif // CHANNELMENU_H
