/*
 * Turns the canvases read for one or two pictures into the single image to draw. compose() takes
 * A, B or their difference and sends single channels and differences through a table of greys
 * filled once a call. The scale of a difference is passed in, and largestDifference() can measure
 * it over a part of both canvases. Rows are read as 32-bit QRgb values, so the canvases must have
 * that layout.
 */
#include "shownpixels.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

namespace {

// The darkest grey of a difference: a single level is seen on any screen.
const int faintestDifference = 64;

QRgb grey(int level)
{
    return qRgb(level, level, level);
}

} // namespace

int ChannelDifferences::of(ViewChannel channel) const
{
    switch (channel) {
    case ViewChannel::Red:
        return red;
    case ViewChannel::Green:
        return green;
    case ViewChannel::Blue:
        return blue;
    case ViewChannel::Alpha:
        return alpha;
    case ViewChannel::All:
        break;
    }
    return std::max({red, green, blue, alpha});
}

namespace ShownPixels {

int difference(QRgb a, QRgb b, ViewChannel channel)
{
    const ChannelDifferences differences{std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                         std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))};
    return differences.of(channel);
}

QRgb differenceGrey(int difference, int largest)
{
    if (difference <= 0)
        return grey(0);
    // Also keeps the division below from being by zero when the largest is 1, and caps differences
    // above a `largest` that was measured elsewhere.
    if (largest <= 1 || difference >= largest)
        return grey(255);
    // Spreads 1 to `largest` over 64 to 255: with a largest of 11, a difference of 1 gives 64 and
    // one of 6 gives 64 + 5 * 191 / 10 = 159.
    return grey(faintestDifference + (difference - 1) * (255 - faintestDifference) / (largest - 1));
}

int largestDifference(const QImage &a, const QImage &b, ViewChannel channel, const QRect &common)
{
    // Clipped to both images so that no row or column is read past either; with nothing in common
    // the loops do not run and the result is 0.
    const QRect part = common & a.rect() & b.rect();
    int largest = 0;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const auto *pixelsA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pixelsB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = part.left(); x <= part.right(); ++x) {
            if (pixelsA[x] != pixelsB[x])
                largest = std::max(largest, difference(pixelsA[x], pixelsB[x], channel));
        }
    }
    return largest;
}

QImage compose(const QImage &a, const QImage &b, ComparedView view, ViewChannel channel, const QRect &common,
               int largest, QImage memory)
{
    // Moved in so that a buffer the caller has given up is reused; one it still holds is shared,
    // and the first scanLine() copies it.
    QImage shown = std::move(memory);
    if (shown.size() != a.size() || shown.format() != QImage::Format_ARGB32)
        shown = QImage(a.size(), QImage::Format_ARGB32);
    // B is read at the same rows and columns as A, so it counts only at the same size; otherwise B
    // and the difference come out wholly transparent.
    const bool hasB = b.size() == a.size();
    const QRect part = view == ComparedView::A ? a.rect() : common & a.rect();
    // A single channel is the byte at this shift; the greys of the
    // differences are looked up.
    const int shift = channel == ViewChannel::Red ? 16 : channel == ViewChannel::Green ? 8
                      : channel == ViewChannel::Blue ? 0 : 24;
    // For All the shift comes to 24 but goes unused, as the branches for that channel do not call
    // this.
    const auto single = [shift](QRgb pixel) { return (pixel >> shift) & 0xff; };
    // Levels and differences both lie in 0 to 255, so they index the table directly.
    std::array<QRgb, 256> greys;
    for (int level = 0; level < 256; ++level)
        greys[level] = view == ComparedView::Difference ? differenceGrey(level, largest) : grey(level);
    for (int y = 0; y < a.height(); ++y) {
        auto *to = reinterpret_cast<QRgb *>(shown.scanLine(y));
        // Reused memory still holds the last image, so pixels outside the part must be cleared
        // too. An empty part has its bottom above its top, which sends each row through here.
        if (y < part.top() || y > part.bottom() || (view != ComparedView::A && !hasB)) {
            std::fill(to, to + a.width(), 0);
            continue;
        }
        const auto *from = reinterpret_cast<const QRgb *>(view == ComparedView::B ? b.constScanLine(y)
                                                                                   : a.constScanLine(y));
        const auto *other = reinterpret_cast<const QRgb *>(hasB ? b.constScanLine(y) : nullptr);
        std::fill(to, to + part.left(), 0);
        std::fill(to + part.right() + 1, to + a.width(), 0);
        if (view == ComparedView::Difference) {
            for (int x = part.left(); x <= part.right(); ++x) {
                const QRgb pixelA = from[x];
                const QRgb pixelB = other[x];
                if (pixelA == pixelB)
                    to[x] = greys[0];
                else if (channel == ViewChannel::All)
                    to[x] = greys[difference(pixelA, pixelB, ViewChannel::All)];
                else
                    to[x] = greys[std::abs(int(single(pixelA)) - int(single(pixelB)))];
            }
        } else if (channel == ViewChannel::All) {
            // Copied whole, so the picture's own alpha is kept, while the greys are opaque.
            std::copy(from + part.left(), from + part.right() + 1, to + part.left());
        } else {
            for (int x = part.left(); x <= part.right(); ++x)
                to[x] = greys[single(from[x])];
        }
    }
    return shown;
}

} // namespace ShownPixels
