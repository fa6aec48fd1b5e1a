#ifndef BITDIAGRAM_H
#define BITDIAGRAM_H

#include <QColor>
#include <QWidget>

// The 32 bits of a mask, the most significant on the left, as cells filled
// in the channel's colour where the mask is set; bits past the pixel's depth
// are hatched, and a set bit there is framed in red.
class BitDiagram : public QWidget
{
    Q_OBJECT

public:
    BitDiagram(quint32 mask, const QColor &colour, int depth, QWidget *parent = nullptr);

    quint32 mask() const { return m_mask; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int cellSize = 11;
    // A little more space between bytes, to count bits by eye.
    static constexpr int byteSpacing = 3;

    QRect cell(int bit) const;

    quint32 m_mask;
    QColor m_colour;
    int m_depth;
};

#endif // BITDIAGRAM_H
