#ifndef STATUSROOM_H
#define STATUSROOM_H

#include <QWidget>

QT_BEGIN_NAMESPACE
class QLabel;
class QStatusBar;
QT_END_NAMESPACE

// Texts shown in the room that the status bar's own labels leave free at
// its right end, after their texts. They take no part in the status bar's
// layout, so they never widen the window nor cut those texts: where there
// is no room, they are cut.
class StatusRoom : public QWidget
{
    Q_OBJECT

public:
    explicit StatusRoom(QStatusBar *statusBar);

    // Left to right: the pixel under the cursor, the zoom, and the file's
    // place in its folder.
    QLabel *pixelLabel() const { return m_pixel; }
    QLabel *zoomLabel() const { return m_zoom; }
    QLabel *placeLabel() const { return m_place; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QStatusBar *m_statusBar;
    QLabel *m_pixel;
    QLabel *m_zoom;
    QLabel *m_place;
};

#endif // STATUSROOM_H
