#ifndef PIXELCOLOURS_H
#define PIXELCOLOURS_H

#include "bitmapformat.h"

#include <QRgb>
#include <QRgba64>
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
    // The colours of `count` pixels of 16 or 32 bits, by the masks.
    void fromMaskedRow(const uchar *data, int bitsPerPixel, QRgb *pixels, int count) const;
    // The same for the pixels at the ascending picture columns `columns`
    // of a row whose bytes from the first of them on are `data`.
    void fromMaskedColumns(const uchar *data, int bitsPerPixel, const qint64 *columns, QRgb *pixels,
                           int count) const;
    static QRgb fromBgr(const uchar *bytes) { return qRgb(bytes[2], bytes[1], bytes[0]); }
    static QRgb fromLinear64(const uchar *bytes);

    // The same rules at 16 bits a channel, round(v x 65535 / max), for the
    // pictures that store more than 8 bits a channel.
    void fromMaskedRowWide(const uchar *data, int bitsPerPixel, QRgba64 *pixels, int count) const;
    static QRgba64 fromLinear64Wide(const uchar *bytes);
    // Whether a mask of the format holds more than 8 bits.
    static bool hasWideMask(const BitmapFormat &format);

private:
    // A channel's mask, its lowest bit, and its scaled values when it is
    // narrow enough for a table.
    struct Lookup
    {
        quint32 mask;
        int shift;
        const uchar *table;
        uint at(quint32 value) const { return table[(value & mask) >> shift]; }
    };

    // One channel of a masked pixel; `unmasked` is its value without mask.
    class Channel
    {
    public:
        Channel() = default;
        Channel(quint32 mask, uchar unmasked);
        uint scaled(quint32 value) const;
        quint16 scaledWide(quint32 value) const;
        Lookup lookup() const { return {m_mask, m_shift, m_table.empty() ? nullptr : m_table.data()}; }

    private:
        quint32 m_mask = 0;
        int m_shift = 0;
        quint32 m_max = 0;
        std::vector<uchar> m_table;
    };

    // Pixel x of `pixels` is stored at pixel `offset(x)` of `data`.
    template <typename Offset>
    void fromMaskedPixels(const uchar *data, int bitsPerPixel, Offset offset, QRgb *pixels, int count) const;

    QVector<QRgb> m_palette;
    std::array<Channel, 4> m_channels;
};

#endif // PIXELCOLOURS_H
