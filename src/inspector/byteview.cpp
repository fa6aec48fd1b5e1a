/*
 * Shows a scrolling hex dump of an open file and turns clicks back into byte offsets. setFile
 * keeps the file open and notes its size; updateLayout derives the offset width and scroll ranges
 * from that size, the number base and the viewport, so it must run again after one of them
 * changes. Painting and hit testing share topLine, hexX and textX, which keeps them in step.
 * paintEvent reads the visible bytes afresh, but redraws its pixmap only when the key built from
 * them differs. A click only emits an offset: the selection itself changes through setSelection,
 * setFile and clear.
 */
#include "byteview.h"

#include "rangebar.h"
#include "regularfile.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

// Hexadecimal text of the selection is built up to this many bytes.
const qint64 largestCopy = 1 << 20;

QString hexOffset(qint64 offset, int digits)
{
    // Padding never cuts: 10 in two digits gives "0A", while an offset longer than `digits` keeps
    // its full length.
    return QString::number(offset, 16).toUpper().rightJustified(digits, '0');
}

} // namespace

ByteView::ByteView(QWidget *parent) :
    QAbstractScrollArea(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Measured after the fixed font is set, since each column position is a multiple of the width
    // of one '0'.
    const QFontMetrics metrics(font());
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    m_lineHeight = metrics.height();
    m_ascent = metrics.ascent();
    const auto laidOut = [this](const QString &text) {
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font());
        return laid;
    };
    for (int byte = 0; byte < 256; ++byte) {
        m_hexTexts[size_t(byte)] = laidOut(hexOffset(byte, 2));
        // Only printable ASCII, 0x20 to 0x7E, shows as itself; other bytes become a dot, so each
        // byte still takes one cell.
        m_characterTexts[size_t(byte)] =
            laidOut(byte >= 0x20 && byte < 0x7F ? QString(QLatin1Char(char(byte))) : QStringLiteral("."));
    }
    // Painted whole from the pixmap of its last paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    updateLayout();
}

bool ByteView::setFile(const QString &path, std::shared_ptr<const ByteMap> map)
{
    m_file.close();
    QString error;
    const bool opened = RegularFile::open(m_file, path, &error);
    // A failed open leaves the same state as clear: no map, size 0 and no selection, so painting
    // then draws an empty page.
    m_map = opened ? std::move(map) : nullptr;
    m_size = opened ? m_file.size() : 0;
    m_first = m_last = -1;
    updateLayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return opened;
}

void ByteView::clear()
{
    m_file.close();
    m_map.reset();
    m_size = 0;
    m_first = m_last = -1;
    updateLayout();
    viewport()->update();
}

void ByteView::setDecimalOffsets(bool decimal)
{
    m_decimal = decimal;
    updateLayout();
    viewport()->update();
}

void ByteView::setSelection(qint64 first, qint64 last)
{
    m_first = first < 0 ? -1 : first;
    // A `last` before `first` is raised to it, so a selection holds at least one byte and both
    // ends are -1 together.
    m_last = first < 0 ? -1 : std::max(first, last);
    if (m_first >= 0) {
        const qint64 top = topLine();
        const qint64 firstLine = m_first / bytesPerLine;
        const qint64 lastLine = m_last / bytesPerLine;
        // Brought into view a third of the way down, or as near as the end allows.
        if (firstLine < top || lastLine >= top + visibleLines())
            scrollToOffset(std::max<qint64>(0, m_first - qint64(visibleLines() / 3) * bytesPerLine));
    }
    viewport()->update();
}

QString ByteView::selectionHex()
{
    if (m_first < 0 || !m_file.isOpen() || !m_file.seek(m_first))
        return QString();
    // A longer selection is cut to its first largestCopy bytes without notice. The read can also
    // return fewer bytes if the file has shrunk.
    const QByteArray bytes = m_file.read(std::min(m_last - m_first + 1, largestCopy));
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

qint64 ByteView::topOffset() const
{
    return topLine() * bytesPerLine;
}

void ByteView::scrollToOffset(qint64 offset)
{
    const qint64 line = offset / bytesPerLine;
    // Clamped while still 64 bits wide, before the cast to int. When a step covers several lines,
    // the division rounds down, so the line asked for may sit a little below the top.
    verticalScrollBar()->setValue(int(std::min<qint64>(line / m_linesPerStep, verticalScrollBar()->maximum())));
}

qint64 ByteView::lineCount() const
{
    return (m_size + bytesPerLine - 1) / bytesPerLine;
}

qint64 ByteView::topLine() const
{
    // The bar's range is rounded up to whole steps, so its last value can point past the last
    // line; the clamp holds it there, and gives 0 for an empty file.
    return std::min(qint64(verticalScrollBar()->value()) * m_linesPerStep, std::max<qint64>(0, lineCount() - 1));
}

int ByteView::visibleLines() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

int ByteView::hexColumn() const
{
    return (m_offsetDigits + 2) * m_charWidth;
}

// Three characters a byte, and one more between the two halves of a line.
int ByteView::hexX(int column) const
{
    // Byte 7 starts 21 characters after hexColumn and byte 8 starts 25 after it, not 24. Column 16
    // is valid too: textX uses it as the end of the hexadecimal part.
    return hexColumn() + (column * 3 + (column >= bytesPerLine / 2 ? 1 : 0)) * m_charWidth;
}

int ByteView::textX(int column) const
{
    return hexX(bytesPerLine) + (1 + column) * m_charWidth;
}

void ByteView::updateLayout()
{
    const qint64 last = std::max<qint64>(0, m_size - 1);
    m_offsetDigits = std::max(8, int(QString::number(last, m_decimal ? 10 : 16).size()));
    const qint64 lines = lineCount();
    const qint64 steps = std::max<qint64>(0, lines - visibleLines());
    // A scroll bar counts in int, so a huge file moves several lines a step. With 5,000,000,000
    // lines to scroll, the division gives 2, plus 1 is 3 lines a step, and the range becomes
    // 1,666,666,667, rounded up so that the end stays reachable.
    m_linesPerStep = std::max<qint64>(1, steps / std::numeric_limits<int>::max() + 1);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(steps / m_linesPerStep + (steps % m_linesPerStep ? 1 : 0)));
    bar->setPageStep(std::max(1, int(visibleLines() / m_linesPerStep)));
    const int width = textX(bytesPerLine) + m_charWidth;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void ByteView::changeEvent(QEvent *event)
{
    // The paint key holds neither the font, the palette nor the style, so without this reset the
    // old pixmap would still match and be drawn.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        m_paintedKey.clear();
    QAbstractScrollArea::changeEvent(event);
}

bool ByteView::event(QEvent *event)
{
    // Ctrl+C copies the bytes here, before the window's own copy command.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)
        && m_first >= 0) {
        // Accepting the override makes Qt deliver the keys as a normal key press, which
        // keyPressEvent handles, rather than trigger a shortcut. With no selection the window's
        // command is left to run.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void ByteView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        const QString hex = selectionHex();
        if (!hex.isEmpty())
            QApplication::clipboard()->setText(hex);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ByteView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QPoint point = event->position().toPoint();
#else
    const QPoint point = event->pos();
#endif
    const qint64 offset = offsetAt(point);
    if (offset >= 0)
        emit byteClicked(offset);
}

// The byte under `point` of the viewport, in either column; -1 where none is.
qint64 ByteView::offsetAt(const QPoint &point) const
{
    const int x = point.x() + horizontalScrollBar()->value();
    const qint64 line = topLine() + point.y() / m_lineHeight;
    int column = -1;
    for (int i = 0; i < bytesPerLine && column < 0; ++i) {
        // A hexadecimal cell includes the space after its digits, so clicks between two bytes
        // count for the left one. The extra gap in mid-line belongs to no byte.
        if ((x >= hexX(i) && x < hexX(i) + 3 * m_charWidth) || (x >= textX(i) && x < textX(i) + m_charWidth))
            column = i;
    }
    const qint64 offset = line * bytesPerLine + column;
    return column < 0 || offset >= m_size ? -1 : offset;
}

void ByteView::paintEvent(QPaintEvent *)
{
    const qint64 top = topLine();
    // One line more than fits whole, for the line cut by the bottom edge.
    const int lines = visibleLines() + 1;
    QByteArray bytes;
    if (m_file.isOpen() && m_file.seek(top * bytesPerLine))
        bytes = m_file.read(qint64(lines) * bytesPerLine);
    // Counted from the size noted at opening, not from what was read: if the file has shrunk,
    // `bytes` is shorter than this and paintLine marks the difference.
    const qint64 shownBytes =
        m_file.isOpen() ? std::clamp<qint64>(m_size - top * bytesPerLine, 0, qint64(lines) * bytesPerLine) : 0;
    // Each byte's tint, 0 where it has none.
    QVector<QRgb> backgrounds(int(shownBytes), 0);
    for (int at = 0; at < shownBytes; ++at) {
        const qint64 offset = top * bytesPerLine + at;
        if (offset >= m_first && offset <= m_last) {
            backgrounds[at] = palette().color(QPalette::Highlight).rgba();
        } else if (const auto kind = m_map ? m_map->kindAt(offset) : std::nullopt) {
            QColor tint = RangeBar::colour(*kind);
            // The alpha also keeps the tint from ever being 0, the value that stands for no tint.
            tint.setAlpha(70);
            backgrounds[at] = tint.rgba();
        }
    }

    const qreal ratio = devicePixelRatioF();
    // Whatever changes the picture must go into this key or clear m_paintedKey, or a stale pixmap
    // is shown. The bytes themselves are in it, so a file rewritten in place is redrawn at the
    // next paint.
    QByteArray key;
    QDataStream keyStream(&key, QIODevice::WriteOnly);
    keyStream << top << horizontalScrollBar()->value() << viewport()->size() << ratio << m_size << m_decimal
              << m_first << m_last << bytes << backgrounds;
    // The key holds the viewport's size and ratio: the same key, the same pixmap.
    if (key != m_paintedKey) {
        if (m_painted.size() != viewport()->size() * ratio)
            m_painted = QPixmap(viewport()->size() * ratio);
        m_painted.setDevicePixelRatio(ratio);
        m_painted.fill(palette().color(QPalette::Base));
        QPainter painter(&m_painted);
        painter.setFont(font());
        // The pixmap covers only the viewport, so the horizontal scroll is applied here; offsetAt
        // adds the same value back.
        painter.translate(-horizontalScrollBar()->value(), 0);
        for (int line = 0; line * bytesPerLine < shownBytes; ++line) {
            const int first = line * bytesPerLine;
            const int count = int(std::min<qint64>(bytesPerLine, shownBytes - first));
            paintLine(painter, line * m_lineHeight, top * bytesPerLine + first, bytes.mid(first, count),
                      backgrounds.mid(first, count));
        }
        m_paintedKey = key;
    }
    QPainter(viewport()).drawPixmap(0, 0, m_painted);
}

// The line at `y` of the bytes from `start`, as many as `backgrounds` has, of
// which the file still holds `bytes`.
void ByteView::paintLine(QPainter &painter, int y, qint64 start, const QByteArray &bytes,
                         const QVector<QRgb> &backgrounds)
{
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(m_charWidth / 2, y + m_ascent,
                     m_decimal ? QString::number(start).rightJustified(m_offsetDigits, '0')
                               : hexOffset(start, m_offsetDigits));
    const int count = backgrounds.size();
    // A run of bytes of one colour filled at once, which blends as the
    // bytes' side by side rectangles would.
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && backgrounds.at(last + 1) == backgrounds.at(first))
            ++last;
        if (backgrounds.at(first) != 0) {
            const QColor background = QColor::fromRgba(backgrounds.at(first));
            // A run reaches the start of the next byte, so the gaps between its bytes are filled
            // too. After the last column there is no next byte, so the fill stops behind its two
            // digits.
            const int hexRight = last == bytesPerLine - 1 ? hexX(last) + 2 * m_charWidth : hexX(last + 1);
            painter.fillRect(hexX(first), y, hexRight - hexX(first), m_lineHeight, background);
            painter.fillRect(textX(first), y, (last - first + 1) * m_charWidth, m_lineHeight, background);
        }
        first = last + 1;
    }
    const QColor text = palette().color(QPalette::Text);
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    for (int column = 0; column < count; ++column) {
        const qint64 offset = start + column;
        painter.setPen(offset >= m_first && offset <= m_last ? highlighted : text);
        if (column >= bytes.size()) {
            // Gone since the file was opened: it is being rewritten.
            painter.drawText(hexX(column), y + m_ascent, QStringLiteral("··"));
            continue;
        }
        const auto byte = quint8(bytes.at(column));
        // drawStaticText takes the top of the text where drawText takes its baseline, hence no
        // m_ascent here.
        painter.drawStaticText(hexX(column), y, m_hexTexts[byte]);
        painter.drawStaticText(textX(column), y, m_characterTexts[byte]);
    }
}

void ByteView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateLayout();
}
