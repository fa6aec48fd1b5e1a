/*
 * Draws a file's byte ranges as one horizontal bar and names the range under the mouse in a
 * tooltip. setRanges() stores the ranges and the file size, and both painting and hit testing read
 * them. Each goes through xOf(), which scales an offset by span(), so the tooltip matches what is
 * drawn at any width.
 */
#include "rangebar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <utility>

RangeBar::RangeBar(QWidget *parent) :
    QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RangeBar::setRanges(const QVector<HeaderReport::Range> &ranges, qint64 fileSize)
{
    m_ranges = ranges;
    m_fileSize = fileSize;
    update();
}

QColor RangeBar::colour(HeaderReport::Range::Kind kind)
{
    using Kind = HeaderReport::Range::Kind;
    switch (kind) {
    case Kind::FileHeader:
        return QColor(0x2b, 0x4c, 0x7e);
    case Kind::InfoHeader:
        return QColor(0x4e, 0x79, 0xa7);
    case Kind::Masks:
        return QColor(0xb0, 0x7a, 0xa1);
    case Kind::Palette:
        return QColor(0xf2, 0x8e, 0x2b);
    case Kind::Gap:
        return QColor(0xd0, 0xd0, 0xd0);
    case Kind::PixelData:
        return QColor(0x59, 0xa1, 0x4f);
    case Kind::Profile:
    case Kind::LinkedProfileName:
        return QColor(0x76, 0xb7, 0xb2);
    case Kind::After:
        return QColor(0x79, 0x70, 0x6e);
    }
    return Qt::gray;
}

QSize RangeBar::sizeHint() const
{
    return QSize(400, 24);
}

QSize RangeBar::minimumSizeHint() const
{
    return QSize(100, 24);
}

qint64 RangeBar::span() const
{
    qint64 end = m_fileSize;
    for (const HeaderReport::Range &range : m_ranges)
        end = std::max(end, range.offset + range.length);
    // At least 1, so that xOf() can divide even for an empty file without ranges.
    return std::max<qint64>(end, 1);
}

int RangeBar::xOf(qint64 offset) const
{
    // Scaled to width() - 1 so that the end of the span falls on the last pixel column, still
    // inside the widget.
    return int(double(offset) / double(span()) * (width() - 1));
}

int RangeBar::rangeAt(int x) const
{
    // Backwards, because later ranges are painted over earlier ones: the topmost is found first.
    // The bounds repeat those of paintEvent(), including the one-pixel minimum.
    for (int i = int(m_ranges.size()) - 1; i >= 0; --i) {
        const HeaderReport::Range &range = m_ranges.at(i);
        const int left = xOf(range.offset);
        if (x >= left && x <= std::max(left, xOf(range.offset + range.length) - 1))
            return i;
    }
    return -1;
}

bool RangeBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int i = rangeAt(help->pos().x());
        if (i < 0) {
            QToolTip::hideText();
        } else {
            const HeaderReport::Range &range = m_ranges.at(i);
            // One arg() call with all three strings, so that a "%2" within a name is not replaced
            // in turn.
            const QString text = tr("%1 : %2 octets à la position %3")
                                     .arg(range.name, QString::number(range.length), QString::number(range.offset));
            QToolTip::showText(help->globalPos(), "<p>" + text.toHtmlEscaped() + "</p>", this);
        }
        return true;
    }
    return QWidget::event(event);
}

void RangeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect bar = rect().adjusted(0, 2, 0, -2);
    painter.fillRect(bar, palette().base());
    for (const HeaderReport::Range &range : std::as_const(m_ranges)) {
        const int left = xOf(range.offset);
        // At least one pixel wide, so a tiny range stays visible; this also keeps the bounds of
        // the clamp below in order.
        const int right = std::max(left + 1, xOf(range.offset + range.length));
        const QColor colour = RangeBar::colour(range.kind);
        // With a width of 101, a file of 100 bytes and a range of 100 at offset 50 with 50
        // present, the span is 150: solid from 33 to 66, hatched from 66 to 100.
        const int presentRight = std::clamp(xOf(range.offset + range.present), left, right);
        painter.fillRect(QRect(left, bar.top(), presentRight - left, bar.height()), colour);
        if (presentRight < right)
            painter.fillRect(QRect(presentRight, bar.top(), right - presentRight, bar.height()),
                             QBrush(colour, Qt::BDiagPattern));
        if (range.overlaps)
            painter.fillRect(QRect(left, bar.top(), right - left, 3), Qt::red);
    }
    // After the ranges, which would otherwise cover the line and the frame.
    painter.setPen(palette().color(QPalette::WindowText));
    const int end = xOf(m_fileSize);
    painter.drawLine(end, rect().top(), end, rect().bottom());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
}
