#ifndef BYTEVIEW_H
#define BYTEVIEW_H

#include "bytemap.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFile>
#include <QPixmap>
#include <QStaticText>
#include <QVector>

#include <array>
#include <memory>

class QPainter;

// A file's bytes, 16 a line: the offset, the bytes in hexadecimal and as
// characters, each tinted by the part of the file it belongs to in the
// inspector's colours. Only the lines shown are read, when painted, so a
// file of any size scrolls the same in the same memory. A click names a
// byte; Ctrl+C copies the selected bytes as hexadecimal text.
class ByteView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit ByteView(QWidget *parent = nullptr);

    // Shows the file at `path` as `map` describes it, from its first byte;
    // false, showing nothing, when it cannot be read.
    bool setFile(const QString &path, std::shared_ptr<const ByteMap> map);
    void clear();

    // Offsets in decimal rather than hexadecimal.
    void setDecimalOffsets(bool decimal);

    // Selects bytes `first` to `last` and scrolls them into view; none
    // when `first` is negative.
    void setSelection(qint64 first, qint64 last);
    qint64 selectionFirst() const { return m_first; }
    qint64 selectionLast() const { return m_last; }
    // The selected bytes as "42 4D 36 00"; empty when none.
    QString selectionHex();

    // The first byte of the top line shown; scrolls to put the line of
    // `offset` at the top, or as near as the end allows.
    qint64 topOffset() const;
    void scrollToOffset(qint64 offset);

    static constexpr int bytesPerLine = 16;

signals:
    void byteClicked(qint64 offset);

protected:
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLayout();
    qint64 lineCount() const;
    qint64 topLine() const;
    int visibleLines() const;
    // `backgrounds` holds a byte's tint, 0 where it has none.
    void paintLine(QPainter &painter, int y, qint64 start, const QByteArray &bytes, const QVector<QRgb> &backgrounds);
    // Where the columns start, in pixels.
    int hexColumn() const;
    int hexX(int column) const;
    int textX(int column) const;
    qint64 offsetAt(const QPoint &point) const;

    QFile m_file;
    std::shared_ptr<const ByteMap> m_map;
    qint64 m_size = 0;
    bool m_decimal = false;
    // The offsets' width, which follows the file's size and the base.
    int m_offsetDigits = 8;
    qint64 m_first = -1;
    qint64 m_last = -1;
    // Lines a step of the scroll bar, for files with more lines than it counts.
    qint64 m_linesPerStep = 1;
    int m_charWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    // Each byte's two hexadecimal digits and its character, laid out once:
    // laying out a text for each byte shown at each paint costs
    // milliseconds.
    std::array<QStaticText, 256> m_hexTexts;
    std::array<QStaticText, 256> m_characterTexts;
    // The viewport as last painted, and what it showed then: a paint of the
    // same, as at each open of the same file, draws it as it is.
    QPixmap m_painted;
    QByteArray m_paintedKey;
};

#endif // BYTEVIEW_H
