/*
 * Makes the brush for the area behind a picture: a repeated checkerboard tile, a plain colour, or
 * no brush at all.
 */
#include "viewbackground.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace {

// The side of a square of the checkerboard, in screen pixels, and its colours.
const int squareSide = 8;
const QRgb lightSquare = 0xffffffff;
const QRgb darkSquare = 0xffcccccc;

} // namespace

QBrush viewBackgroundBrush(ViewBackground background, qreal devicePixelRatio)
{
    switch (background) {
    case ViewBackground::Checkerboard: {
        // At a ratio of 1.5 a side is 12 device pixels; the minimum of 1 keeps the tile from being
        // empty.
        const int side = std::max(1, int(std::lround(squareSide * devicePixelRatio)));
        QImage tile(2 * side, 2 * side, QImage::Format_ARGB32_Premultiplied);
        tile.fill(lightSquare);
        QPainter painter(&tile);
        // Dark squares on one diagonal make the pattern alternate across the tile's edges when it
        // repeats.
        painter.fillRect(side, 0, side, side, QColor(darkSquare));
        painter.fillRect(0, side, side, side, QColor(darkSquare));
        painter.end();
        return QBrush(tile);
    }
    case ViewBackground::White:
        return QBrush(Qt::white);
    case ViewBackground::Black:
        return QBrush(Qt::black);
    case ViewBackground::Window:
        break;
    }
    return QBrush(Qt::NoBrush);
}
