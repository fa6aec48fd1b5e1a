#include "readoutpanel.h"

#include <QLabel>

#include <algorithm>
#include <limits>

namespace {

// Between the panel and the room's edges, and between its texts.
const int margin = 6;
const int gap = 12;

// The size that `text` takes in `label`, broken into lines no wider than `width`.
QSize textSize(const QLabel *label, int width)
{
    const QRect bounds = label->fontMetrics().boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 2),
                                                           Qt::AlignLeft | Qt::TextWordWrap, label->text());
    // Whole pixels for widths the font may give in fractions.
    return bounds.size() + QSize(1, 0);
}

} // namespace

ReadoutPanel::ReadoutPanel(QWidget *parent) :
    QFrame(parent),
    m_pixel(new QLabel(this)),
    m_zoom(new QLabel(this)),
    m_place(new QLabel(this))
{
    setObjectName("readoutPanel");
    m_pixel->setObjectName("pixelLbl");
    m_zoom->setObjectName("zoomLbl");
    m_place->setObjectName("placeLbl");
    setAccessibleName(tr("Lecture du pixel"));
    m_pixel->setAccessibleDescription(tr("Sa position, la valeur que le fichier y range, la couleur montrée et "
                                         "l'octet qui la contient"));
    m_zoom->setAccessibleDescription(tr("Le zoom de l'image"));
    m_place->setAccessibleDescription(tr("La place du fichier parmi les bitmaps de son dossier"));
    for (QLabel *label : {m_pixel, m_zoom, m_place})
        label->setAccessibleName(accessibleName(label, QString()));
    for (QLabel *label : {m_pixel, m_zoom, m_place}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->hide();
    }
    // The cursor acts on the picture below, as if the panel were not there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette shaded = palette();
    QColor background = shaded.color(QPalette::Window);
    background.setAlpha(225);
    shaded.setColor(QPalette::Window, background);
    setPalette(shaded);
    hide();
}

// What the label is, then what it says: assistive technology reads the
// name alone.
QString ReadoutPanel::accessibleName(const QLabel *label, const QString &text) const
{
    QString name;
    if (label == m_pixel)
        name = tr("Pixel sous le curseur");
    else if (label == m_zoom)
        name = tr("Zoom");
    else
        name = tr("Place dans le dossier");
    return text.isEmpty() ? name : tr("%1 : %2").arg(name, text);
}

void ReadoutPanel::setPixel(const QString &text)
{
    setText(m_pixel, text);
}

void ReadoutPanel::setZoom(const QString &text)
{
    setText(m_zoom, text);
}

void ReadoutPanel::setPlace(const QString &text)
{
    setText(m_place, text);
}

void ReadoutPanel::setRoom(const QRect &room)
{
    if (room == m_room)
        return;
    m_room = room;
    place();
}

void ReadoutPanel::setAvoided(const std::optional<QPoint> &point)
{
    if (point == m_avoided)
        return;
    m_avoided = point;
    place();
}

void ReadoutPanel::setText(QLabel *label, const QString &text)
{
    if (text == label->text() && label->isVisibleTo(this) == !text.isEmpty())
        return;
    label->setText(text);
    label->setAccessibleName(accessibleName(label, text));
    label->setVisible(!text.isEmpty());
    place();
}

// The pixel's text on top, the zoom and the place below it, side by side
// where they fit; in the room's bottom-left corner, or its top-left one
// when the cursor would be under the panel there.
void ReadoutPanel::place()
{
    const int inside = frameWidth() + 3;
    const int width = m_room.width() - 2 * margin - 2 * inside;
    QVector<QLabel *> shown;
    for (QLabel *label : {m_pixel, m_zoom, m_place}) {
        if (!label->text().isEmpty())
            shown << label;
    }
    if (shown.isEmpty() || width <= 0) {
        hide();
        return;
    }

    QPoint at(inside, inside);
    int lineHeight = 0;
    int right = 0;
    for (QLabel *label : std::as_const(shown)) {
        QSize size = textSize(label, width);
        if (at.x() > inside && at.x() + size.width() > inside + width) {
            at = QPoint(inside, at.y() + lineHeight);
            lineHeight = 0;
        }
        size = textSize(label, inside + width - at.x());
        label->setGeometry(QRect(at, size));
        right = std::max(right, at.x() + size.width());
        lineHeight = std::max(lineHeight, size.height());
        // Only the zoom and the place share a line.
        if (label == m_pixel) {
            at = QPoint(inside, at.y() + lineHeight);
            lineHeight = 0;
        } else {
            at.rx() += size.width() + gap;
        }
    }
    const QSize size(right + inside, at.y() + lineHeight + inside);

    QRect panel(QPoint(m_room.left() + margin, m_room.bottom() - margin - size.height() + 1), size);
    if (m_avoided && panel.adjusted(-margin, -margin, margin, margin).contains(*m_avoided))
        panel.moveTop(m_room.top() + margin);
    setGeometry(panel);
    raise();
    show();
}
