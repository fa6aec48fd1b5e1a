#ifndef RANGEBAR_H
#define RANGEBAR_H

#include "headerreport.h"

#include <QColor>
#include <QWidget>

// The ranges of a file side by side, each as long as its share of the file:
// what lies past the file's end hatched, a line where the file ends, a red
// edge over a range that overlaps the one before it.
class RangeBar : public QWidget
{
    Q_OBJECT

public:
    explicit RangeBar(QWidget *parent = nullptr);

    void setRanges(const QVector<HeaderReport::Range> &ranges, qint64 fileSize);

    // The colour of a kind of range, also shown beside its name in tables.
    static QColor colour(HeaderReport::Range::Kind kind);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The bytes the bar spans: the file, and whatever the ranges claim past it.
    qint64 span() const;
    int xOf(qint64 offset) const;
    // The last range drawn at `x`, -1 where there is none.
    int rangeAt(int x) const;

    QVector<HeaderReport::Range> m_ranges;
    qint64 m_fileSize = 0;
};

#endif // RANGEBAR_H
