#ifndef PIXELCOLOURS_H
#define PIXELCOLOURS_H

#include "bitmapformat.h"

#include <QRgb>
#include <QVector>

#include <array>
#include <vector>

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
    QRgb fromMasked(quint32 value) const
    {
        return qRgba(int(m_channels[0].scaled(value)), int(m_channels[1].scaled(value)),
                     int(m_channels[2].scaled(value)), int(m_channels[3].scaled(value)));
    }
    static QRgb fromBgr(const uchar *bytes) { return qRgb(bytes[2], bytes[1], bytes[0]); }
    static QRgb fromLinear64(const uchar *bytes);

private:
    // One channel of a masked pixel; `unmasked` is its value without mask.
    class Channel
    {
    public:
        Channel() = default;
        Channel(quint32 mask, uchar unmasked);
        uint scaled(quint32 value) const
        {
            const quint32 v = (value & m_mask) >> m_shift;
            return m_table.empty() ? scaledWide(v) : m_table[v];
        }

    private:
        uint scaledWide(quint32 v) const;

        quint32 m_mask = 0;
        int m_shift = 0;
        quint32 m_max = 0;
        // The scaled values of a narrow channel, computed once.
        std::vector<uchar> m_table;
    };

    QVector<QRgb> m_palette;
    std::array<Channel, 4> m_channels;
};

#endif // PIXELCOLOURS_H
