#include "statusroom.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>

namespace {

// Between the last text of the status bar's own labels and this room.
const int gap = 12;

} // namespace

StatusRoom::StatusRoom(QStatusBar *statusBar) :
    QWidget(statusBar),
    m_statusBar(statusBar),
    m_pixel(new QLabel(this)),
    m_zoom(new QLabel(this)),
    m_place(new QLabel(this))
{
    m_pixel->setObjectName("pixelLbl");
    m_zoom->setObjectName("zoomLbl");
    m_place->setObjectName("placeLbl");
    m_pixel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Shown by whoever gives it a text: empty, it would still take a gap.
    m_place->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->addWidget(m_pixel, 1);
    layout->addWidget(m_zoom);
    layout->addWidget(m_place);
    statusBar->installEventFilter(this);
    place();
}

// Watches the status bar alone, which lays its labels out anew on these
// events, once the filter has seen them.
bool StatusRoom::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &StatusRoom::place, Qt::QueuedConnection);
    return false;
}

void StatusRoom::place()
{
    int left = 0;
    for (const QLabel *label : m_statusBar->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->isVisible())
            left = std::max(left, label->x() + label->contentsRect().left()
                                      + label->fontMetrics().horizontalAdvance(label->text()) + gap);
    }
    int right = m_statusBar->width();
    if (const QSizeGrip *grip = m_statusBar->findChild<QSizeGrip *>(); grip && grip->isVisible())
        right = grip->x();
    setGeometry(left, 0, std::max(0, right - left), m_statusBar->height());
    raise();
    show();
}
