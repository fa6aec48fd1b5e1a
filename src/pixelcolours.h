#ifndef PIXELCOLOURS_H
#define PIXELCOLOURS_H

#include "bitmapformat.h"

#include <QRgb>
#include <QVector>

#include <array>

// The colour of a stored pixel value, by the bitmap's rules:
// - a palette index: its entry, opaque; an index past the palette is opaque black;
// - 16 and 32 bits: each mask's bits scaled to 8 bits as round(v x 255 / max),
//   max being the mask's value shifted down; a colour without mask is 0,
//   a pixel without alpha mask opaque;
// - 24 bits: blue, green, red;
// - 64 bits: blue, green, red, alpha, signed 2.13 fixed point in linear light;
//   colours clamped to 0..1 and encoded as sRGB, alpha clamped and kept linear.
class PixelColours
{
public:
    explicit PixelColours(const BitmapFormat &format);

    QRgb fromIndex(uint index) const
    {
        return index < uint(m_palette.size()) ? m_palette.at(int(index)) : qRgb(0, 0, 0);
    }
    QRgb fromMasked(quint32 value) const;
    static QRgb fromBgr(const uchar *bytes) { return qRgb(bytes[2], bytes[1], bytes[0]); }
    static QRgb fromLinear64(const uchar *bytes);

private:
    // One channel of a masked pixel.
    class Channel
    {
    public:
        Channel() = default;
        explicit Channel(quint32 mask);
        uint scaled(quint32 value) const;

    private:
        quint32 m_mask = 0;
        int m_shift = 0;
        quint32 m_max = 0;
        // Scaled values of narrow channels, computed once.
        QVector<uchar> m_table;
    };

    QVector<QRgb> m_palette;
    std::array<Channel, 4> m_channels;
    bool m_hasAlpha = false;
};

#endif // PIXELCOLOURS_H
