/*
 * Draws a channel mask as a row of 32 fixed-size cells. sizeHint and paintEvent must agree on the
 * geometry that cell works out, and the mask is also spelled out as text in the tooltip.
 */
#include "bitdiagram.h"

#include <QPainter>

BitDiagram::BitDiagram(quint32 mask, const QColor &colour, int depth, QWidget *parent) :
    QWidget(parent),
    m_mask(mask),
    m_colour(colour),
    m_depth(depth)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    QString bits;
    for (int bit = 31; bit >= 0; --bit)
        bits += (m_mask >> bit & 1) ? QLatin1Char('1') : QLatin1Char('0');
    setToolTip(tr("Bits 31 à 0 : %1").arg(bits));
}

QSize BitDiagram::sizeHint() const
{
    // The extra pixel holds the last cell's right border: bit 0 starts at 31 * 11 + 3 * 3 = 350
    // and its frame is drawn at 361, inside a width of 362.
    return QSize(32 * cellSize + 3 * byteSpacing + 1, cellSize + 1);
}

QRect BitDiagram::cell(int bit) const
{
    const int column = 31 - bit;
    return QRect(column * cellSize + column / 8 * byteSpacing, 0, cellSize, cellSize);
}

void BitDiagram::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor border = palette().color(QPalette::Mid);
    for (int bit = 0; bit < 32; ++bit) {
        const QRect box = cell(bit);
        const bool set = m_mask >> bit & 1;
        const bool pastDepth = bit >= m_depth;
        painter.fillRect(box, set ? m_colour : palette().color(QPalette::Base));
        if (pastDepth)
            painter.fillRect(box, QBrush(border, Qt::BDiagPattern));
        painter.setPen(set && pastDepth ? QColor(Qt::red) : border);
        painter.drawRect(box);
    }
}
