#include "shownpixels.h"

#include <algorithm>
#include <cstdlib>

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

QRgb channel(QRgb pixel, ViewChannel channel)
{
    switch (channel) {
    case ViewChannel::Red:
        return grey(qRed(pixel));
    case ViewChannel::Green:
        return grey(qGreen(pixel));
    case ViewChannel::Blue:
        return grey(qBlue(pixel));
    case ViewChannel::Alpha:
        return grey(qAlpha(pixel));
    case ViewChannel::All:
        break;
    }
    return pixel;
}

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
    if (largest <= 1 || difference >= largest)
        return grey(255);
    return grey(faintestDifference + (difference - 1) * (255 - faintestDifference) / (largest - 1));
}

int largestDifference(const QImage &a, const QImage &b, ViewChannel channel, const QRect &common)
{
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
               int largest)
{
    QImage shown(a.size(), QImage::Format_ARGB32);
    const bool hasB = b.size() == a.size();
    const QRect part = common & a.rect();
    for (int y = 0; y < a.height(); ++y) {
        const auto *pixelsA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pixelsB = hasB ? reinterpret_cast<const QRgb *>(b.constScanLine(y)) : nullptr;
        auto *to = reinterpret_cast<QRgb *>(shown.scanLine(y));
        const bool rowCompared = y >= part.top() && y <= part.bottom();
        for (int x = 0; x < a.width(); ++x) {
            const bool compared = rowCompared && x >= part.left() && x <= part.right();
            const QRgb pixelB = compared && pixelsB ? pixelsB[x] : 0;
            switch (view) {
            case ComparedView::A:
                to[x] = ShownPixels::channel(pixelsA[x], channel);
                break;
            case ComparedView::B:
                to[x] = compared ? ShownPixels::channel(pixelB, channel) : 0;
                break;
            case ComparedView::Difference:
                to[x] = compared ? differenceGrey(difference(pixelsA[x], pixelB, channel), largest) : 0;
                break;
            }
        }
    }
    return shown;
}

} // namespace ShownPixels
