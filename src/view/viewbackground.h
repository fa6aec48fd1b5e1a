#ifndef VIEWBACKGROUND_H
#define VIEWBACKGROUND_H

#include <QBrush>

// What the image area shows behind a picture's transparent and
// translucent pixels.
enum class ViewBackground {
    Checkerboard,   // grey and white squares, fixed to the area
    Window,         // the window's own colour: no background of its own
    White,
    Black,
};

// The brush that paints `background` in device pixels, its squares as large
// at `devicePixelRatio` as at 1; Qt::NoBrush for the window's colour.
QBrush viewBackgroundBrush(ViewBackground background, qreal devicePixelRatio);

#endif // VIEWBACKGROUND_H
