/*
 * Maps content pixels to picture pixels and moves 32-bit pixels between images. samples() picks
 * the picture pixels to read and builds the index lists by which expanded() and expandedWithin()
 * repeat them to content size. The copies replace pixels, alpha included, and never blend them.
 */
#include "canvasimages.h"

#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace CanvasImages {

// Takes the picture pixel under each content pixel's centre. At scale 2, content pixels 0..5 of a
// picture 3 wide take 0, 1, 2 with indices 0,0,1,1,2,2. At 0.5, content pixel 1 falls on 3 and is
// clamped to 2. Positions never decrease, so comparing with the last one taken finds duplicates.
// `size` must be at least 1.
QVector<qint64> samples(int first, int last, double scale, qint64 size, QVector<int> *indexOf)
{
    QVector<qint64> taken;
    indexOf->clear();
    for (int c = first; c <= last; ++c) {
        const qint64 p = std::clamp<qint64>(qint64(std::floor((c + 0.5) / scale)), 0, size - 1);
        if (taken.isEmpty() || taken.constLast() != p)
            taken << p;
        *indexOf << taken.size() - 1;
    }
    return taken;
}

QImage expanded(const QImage &image, const QVector<int> &columns, const QVector<int> &rows, QImage memory)
{
    // With lists from samples(), equal sizes mean that each pixel is shown once, so nothing needs
    // repeating.
    if (image.isNull() || (image.width() == columns.size() && image.height() == rows.size()))
        return image;
    QImage content = std::move(memory);
    if (content.size() != QSize(columns.size(), rows.size()) || content.format() != QImage::Format_ARGB32)
        content = QImage(columns.size(), rows.size(), QImage::Format_ARGB32);
    for (int y = 0; y < rows.size(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(rows.at(y)));
        auto *to = reinterpret_cast<QRgb *>(content.scanLine(y));
        for (int x = 0; x < columns.size(); ++x)
            to[x] = from[columns.at(x)];
    }
    return content;
}

// The loops stop at the first index past the image, which relies on ascending lists. A null image
// has no rows and gives a wholly transparent result.
QImage expandedWithin(const QImage &image, const QVector<int> &columns, const QVector<int> &rows)
{
    QImage content = transparent(QSize(columns.size(), rows.size()));
    for (int y = 0; y < rows.size() && rows.at(y) < image.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(image.constScanLine(rows.at(y)));
        auto *to = reinterpret_cast<QRgb *>(content.scanLine(y));
        for (int x = 0; x < columns.size() && columns.at(x) < image.width(); ++x)
            to[x] = from[columns.at(x)];
    }
    return content;
}

QImage converted(const QImage &image, QImage memory)
{
    // Both hold each pixel as 0xAARRGGBB, the opaque ones' alpha 0xff.
    const bool sameBytes = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    if (!sameBytes || memory.size() != image.size() || memory.format() != QImage::Format_ARGB32)
        return image.convertToFormat(QImage::Format_ARGB32);
    // Copied row by row, since the two images may differ in bytes per line.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(memory.scanLine(y), image.constScanLine(y), size_t(image.width()) * sizeof(QRgb));
    return memory;
}

QImage transparent(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void copyInto(QImage *target, const QPoint &to, const QImage &image, const QRect &from)
{
    QPainter painter(target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(to, image, from);
}

// Both `from` and its place at `to` must lie within the image, whose pixels take 4 bytes.
void shiftInPlace(QImage *image, const QRect &from, const QPoint &to)
{
    uchar *bits = image->bits();
    const qsizetype bytesPerLine = image->bytesPerLine();
    // Moving down starts from the bottom row: shifting rows 0..9 by 2 writes row 11 first, so no
    // row is overwritten before it is read. memmove() covers overlap within a row.
    const bool down = to.y() > from.y();
    for (int i = 0; i < from.height(); ++i) {
        const int row = down ? from.height() - 1 - i : i;
        std::memmove(bits + (to.y() + row) * bytesPerLine + to.x() * 4,
                     bits + (from.y() + row) * bytesPerLine + from.x() * 4, size_t(from.width()) * 4);
    }
    QPainter painter(image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &rect : QRegion(image->rect()) - QRect(to, from.size()))
        painter.fillRect(rect, Qt::transparent);
}

} // namespace CanvasImages
