#ifndef CANVASIMAGES_H
#define CANVASIMAGES_H

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// What the picture view does with the images of its canvas: which picture
// pixels the canvas shows, and copies and moves of pixels as they are,
// transparent ones too. Canvas images are ARGB32.
namespace CanvasImages {

// The picture pixels that the content pixels first..last show at `scale`
// content pixels a picture pixel, each once, and for each content pixel the
// index of its picture pixel among them.
QVector<qint64> samples(int first, int last, double scale, qint64 size, QVector<int> *indexOf);

// An image of `columns` x `rows` content pixels from one of the picture
// pixels they show, in the memory of `memory` when it fits.
QImage expanded(const QImage &image, const QVector<int> &columns, const QVector<int> &rows, QImage memory);

// The same for an image that holds only the first of the picture pixels
// shown, as many as its size: the content pixels that show the others are
// transparent.
QImage expandedWithin(const QImage &image, const QVector<int> &columns, const QVector<int> &rows);

// `image` as a canvas image, in the memory of `memory` when it fits.
QImage converted(const QImage &image, QImage memory);

QImage transparent(const QSize &size);

// Copies the `from` part of `image` into `target` at `to`.
void copyInto(QImage *target, const QPoint &to, const QImage &image, const QRect &from);

// Moves the pixels of `from` to `to` within `image`, in its own memory, and
// makes the rest of it transparent.
void shiftInPlace(QImage *image, const QRect &from, const QPoint &to);

} // namespace CanvasImages

#endif // CANVASIMAGES_H
