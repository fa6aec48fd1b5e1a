#ifndef READOUTPANEL_H
#define READOUTPANEL_H

#include <QFrame>
#include <QRect>

#include <optional>

QT_BEGIN_NAMESPACE
class QLabel;
QT_END_NAMESPACE

// The pixel under the cursor, the zoom and the file's place in its folder,
// in a small panel over a corner of the image area. It takes no part in
// any layout, so the picture never moves when it appears, changes or goes;
// it stays inside the room it is given, breaking its texts into lines
// where that room is narrow, and in the corner away from the cursor.
// Empty, it is hidden.
class ReadoutPanel : public QFrame
{
    Q_OBJECT

public:
    explicit ReadoutPanel(QWidget *parent);

    void setPixel(const QString &text);
    void setZoom(const QString &text);
    void setPlace(const QString &text);

    // The part of the parent that the panel may cover, and the point it
    // keeps clear of, in the parent's coordinates.
    void setRoom(const QRect &room);
    void setAvoided(const std::optional<QPoint> &point);

    QLabel *pixelLabel() const { return m_pixel; }
    QLabel *zoomLabel() const { return m_zoom; }
    QLabel *placeLabel() const { return m_place; }

private:
    void setText(QLabel *label, const QString &text);
    QString accessibleName(const QLabel *label, const QString &text) const;
    void place();

    QLabel *m_pixel;
    QLabel *m_zoom;
    QLabel *m_place;
    QRect m_room;
    std::optional<QPoint> m_avoided;
};

#endif // READOUTPANEL_H
