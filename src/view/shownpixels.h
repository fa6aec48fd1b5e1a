#ifndef SHOWNPIXELS_H
#define SHOWNPIXELS_H

#include <QImage>
#include <QRect>
#include <QRgb>

// Which of two compared pictures the view shows: the window's (A), the
// one it is compared with (B), or their difference.
enum class ComparedView { A, B, Difference };

// The channels the view shows: all of them, or one as grey levels.
enum class ViewChannel { All, Red, Green, Blue, Alpha };

// The largest difference of each channel between two pictures.
struct ChannelDifferences
{
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = 0;

    // That of `channel`; for all of them, the largest of the four.
    int of(ViewChannel channel) const;
};

// The pixels that the view draws from the pixels it has read, canvas
// images being ARGB32.
namespace ShownPixels {

// The difference between two pixels in `channel`, or their largest one in
// any channel.
int difference(QRgb a, QRgb b, ViewChannel channel);

// The opaque grey that shows a difference of `difference` levels when the
// largest is `largest`: black for none, white for the largest, and a
// difference of one level never darker than a quarter.
QRgb differenceGrey(int difference, int largest);

// The largest difference in `channel` between `a` and `b` within `common`.
int largestDifference(const QImage &a, const QImage &b, ViewChannel channel, const QRect &common);

// What the view draws of the canvases `a` and `b` (B transparent where it
// is null) as `view` and `channel` say: a single channel as an opaque grey
// of its level, alpha as its opacity (white for opaque, black for
// transparent). Only the pixels within `common` are compared: the
// difference is transparent past it, and so is B. `largest` scales the
// difference, in `channel`. The image drawn takes the memory of `memory`
// when it fits.
QImage compose(const QImage &a, const QImage &b, ComparedView view, ViewChannel channel, const QRect &common,
               int largest, QImage memory = QImage());

} // namespace ShownPixels

#endif // SHOWNPIXELS_H
