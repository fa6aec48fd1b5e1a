/*
 * Turns stored pixel values into 8-bit or 16-bit colours. The constructor prepares four channels
 * from the format's masks, narrow ones with a table of scaled values, and the row functions then
 * only mask, shift and look up. A channel too wide for a table is divided out for each pixel, and
 * so is any masked channel in 16-bit output. Pixels of 64 bits use no masks: their linear values
 * index sRGB tables built on first use. Once built, the object is only read, by const methods.
 */
#include "pixelcolours.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Channels up to this maximum are scaled through a table.
const quint32 tabledMaximum = 0xFFF;

// 2.13 fixed point: 8192 is 1.0.
const int fixedOne = 8192;

// Adding half of `max` before dividing rounds to the nearest: 16 of 31 gives (4080 + 15) / 31 =
// 132, where plain division gives 131. The 64-bit type holds value * 255 for a full 32-bit mask,
// and `max` must not be 0.
uint roundedScale(quint64 value, quint64 max)
{
    return uint((value * 255 + max / 2) / max);
}

// sRGB encodings of the linear values 0 to 1 in steps of 1/8192.
const std::array<uchar, fixedOne + 1> &srgbTable()
{
    // Built once, on the first call; C++ makes other threads wait for a static being initialised.
    // The extra entry is for 1.0 itself, at index 8192.
    static const std::array<uchar, fixedOne + 1> table = [] {
        std::array<uchar, fixedOne + 1> t{};
        for (int i = 0; i <= fixedOne; ++i) {
            const double linear = double(i) / fixedOne;
            // sRGB is a straight line near black and a power curve above. Entries 0 to 25 fall on
            // the line (25 / 8192 is about 0.00305), entry 26 is the first on the curve, and entry
            // 8192 comes to 255.
            const double encoded = linear <= 0.0031308 ? 12.92 * linear
                                                       : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            t[size_t(i)] = uchar(std::lround(encoded * 255));
        }
        return t;
    }();
    return table;
}

// The same at 16 bits.
const std::array<quint16, fixedOne + 1> &srgbTableWide()
{
    // A table of its own, since widening the 8-bit one would lose dark steps: entry 1 rounds to 0
    // there and to 103 here.
    static const std::array<quint16, fixedOne + 1> table = [] {
        std::array<quint16, fixedOne + 1> t{};
        for (int i = 0; i <= fixedOne; ++i) {
            const double linear = double(i) / fixedOne;
            const double encoded = linear <= 0.0031308 ? 12.92 * linear
                                                       : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            t[size_t(i)] = quint16(std::lround(encoded * 65535));
        }
        return t;
    }();
    return table;
}

// The clamp also keeps the result a valid index into the sRGB tables: 0x3000 (1.5) becomes 8192,
// and 0xFFFF, which is -1 when signed, becomes 0.
int clampedFixed(const uchar *bytes)
{
    return std::clamp<int>(qFromLittleEndian<qint16>(bytes), 0, fixedOne);
}

} // namespace

PixelColours::Channel::Channel(quint32 mask, uchar unmasked) :
    m_mask(mask)
{
    // A table of one entry lets lookups treat a missing mask like any other: value & 0 is 0, which
    // picks `unmasked`. m_max stays 0, so nothing may divide by it.
    if (mask == 0) {
        m_table.assign(1, unmasked);
        return;
    }
    // Ends because the mask is not 0 here. For 0x07E0 it shifts 5 times and leaves 63, the
    // channel's largest value.
    while (!(mask & 1)) {
        mask >>= 1;
        ++m_shift;
    }
    m_max = mask;
    // At most 4096 bytes a channel. For a wider mask the table stays empty, which is how scaled()
    // and lookup() know that the value must be computed.
    if (m_max <= tabledMaximum) {
        m_table.resize(m_max + 1);
        for (quint32 v = 0; v <= m_max; ++v)
            m_table[v] = uchar(roundedScale(v, m_max));
    }
}

uint PixelColours::Channel::scaled(quint32 value) const
{
    const quint32 v = (value & m_mask) >> m_shift;
    return m_table.empty() ? roundedScale(v, m_max) : m_table[v];
}

quint16 PixelColours::Channel::scaledWide(quint32 value) const
{
    // Handled apart as m_max is 0. Multiplying by 257 widens 8 bits exactly: 0 stays 0 and 255
    // becomes 65535.
    if (m_mask == 0)
        return quint16(m_table.front() * 257);
    const quint64 v = (value & m_mask) >> m_shift;
    // Rounded as in roundedScale(): 512 of 1023 gives (33553920 + 511) / 1023 = 32800.
    return quint16((v * 65535 + m_max / 2) / m_max);
}

PixelColours::PixelColours(const BitmapFormat &format) :
    m_palette(format.palette)
{
    // At other depths the channels stay default-constructed, without even the one-entry table, so
    // the masked functions must not be called for them.
    if (format.bitsPerPixel == 16 || format.bitsPerPixel == 32) {
        for (size_t i = 0; i < 3; ++i)
            m_channels[i] = Channel(format.masks[i], 0);
        // 255 without a mask, unlike the colours' 0, so that a bitmap with no alpha mask is
        // opaque.
        m_channels[3] = Channel(format.masks[3], 255);
    }
}

namespace {

// Pixel x's bytes lie at `data + offset(x) * sizeof(Stored)`.
template <typename Stored, bool opaque, typename Lookup, typename Offset>
void fromTabledPixels(const uchar *data, Offset offset, QRgb *pixels, int count, Lookup red, Lookup green,
                      Lookup blue, Lookup alpha)
{
    for (int x = 0; x < count; ++x) {
        const quint32 v = qFromLittleEndian<Stored>(data + offset(x) * qint64(sizeof(Stored)));
        // `opaque` is a template argument, so the choice is made at compile time and the opaque
        // loops never look alpha up.
        pixels[x] = qRgba(int(red.at(v)), int(green.at(v)), int(blue.at(v)), opaque ? 255 : int(alpha.at(v)));
    }
}

// Opaque 16-bit pixels of 5-6-5 bits (`greenBits` 6) or of 5-5-5 bits: the
// same tables as any mask, with the shifts known to the compiler, which are
// the larger part of a pixel's time otherwise.
template <int greenBits, typename Offset, typename Lookup>
void fromFiveBitChannels(const uchar *data, Offset offset, QRgb *pixels, int count, Lookup red, Lookup green,
                         Lookup blue)
{
    for (int x = 0; x < count; ++x) {
        const uint v = qFromLittleEndian<quint16>(data + offset(x) * 2);
        // Red starts above blue's 5 bits and green's: at bit 11 for 5-6-5, at bit 10 for 5-5-5.
        // The constants 31 and 63 (or 31 for green) keep each index inside its table, provided the
        // channels have exactly these masks.
        pixels[x] = qRgb(red.table[(v >> (5 + greenBits)) & 31], green.table[(v >> 5) & ((1u << greenBits) - 1)],
                         blue.table[v & 31]);
    }
}

} // namespace

void PixelColours::fromMaskedRow(const uchar *data, int bitsPerPixel, QRgb *pixels, int count) const
{
    fromMaskedPixels(data, bitsPerPixel, [](int x) { return qint64(x); }, pixels, count);
}

void PixelColours::fromMaskedColumns(const uchar *data, int bitsPerPixel, const qint64 *columns, QRgb *pixels,
                                     int count) const
{
    // `data` starts at the first wanted column, so offsets count from there: columns 10, 14, 18
    // become 0, 4, 8. With no pixels, columns[0] is not read.
    const qint64 first = count > 0 ? columns[0] : 0;
    fromMaskedPixels(data, bitsPerPixel, [columns, first](int x) { return columns[x] - first; }, pixels, count);
}

template <typename Offset>
void PixelColours::fromMaskedPixels(const uchar *data, int bitsPerPixel, Offset offset, QRgb *pixels,
                                    int count) const
{
    // Copied into locals: the compiler cannot tell that the stores to
    // `pixels` leave the channels alone, and would read them again for
    // every pixel.
    const Lookup red = m_channels[0].lookup();
    const Lookup green = m_channels[1].lookup();
    const Lookup blue = m_channels[2].lookup();
    const Lookup alpha = m_channels[3].lookup();
    // A missing mask has a table too, so a bitmap without alpha still takes the fast loops; one
    // wide channel is enough to leave them.
    if (red.table && green.table && blue.table && alpha.table) {
        // One loop for each pixel size and for opaque pixels, each without
        // a test for every pixel.
        const bool opaque = alpha.mask == 0;
        // The masks must match exactly, because fromFiveBitChannels() ignores them and uses fixed
        // shifts. Any other 16-bit layout, or one with alpha, goes to the general loops.
        const bool fiveBitBlue = bitsPerPixel == 16 && opaque && blue.mask == 0x001F;
        if (fiveBitBlue && red.mask == 0xF800 && green.mask == 0x07E0)
            fromFiveBitChannels<6>(data, offset, pixels, count, red, green, blue);
        else if (fiveBitBlue && red.mask == 0x7C00 && green.mask == 0x03E0)
            fromFiveBitChannels<5>(data, offset, pixels, count, red, green, blue);
        else if (bitsPerPixel == 16 && opaque)
            fromTabledPixels<quint16, true>(data, offset, pixels, count, red, green, blue, alpha);
        else if (bitsPerPixel == 16)
            fromTabledPixels<quint16, false>(data, offset, pixels, count, red, green, blue, alpha);
        else if (opaque)
            fromTabledPixels<quint32, true>(data, offset, pixels, count, red, green, blue, alpha);
        else
            fromTabledPixels<quint32, false>(data, offset, pixels, count, red, green, blue, alpha);
        return;
    }
    // A channel wider than its table allows is computed for each pixel.
    for (int x = 0; x < count; ++x) {
        const quint32 v = bitsPerPixel == 16 ? qFromLittleEndian<quint16>(data + offset(x) * 2)
                                             : qFromLittleEndian<quint32>(data + offset(x) * 4);
        // scaled() decides for each channel: with a 13-bit red and 8-bit green, only red is
        // divided and green still comes from its table.
        pixels[x] = qRgba(int(m_channels[0].scaled(v)), int(m_channels[1].scaled(v)),
                          int(m_channels[2].scaled(v)), int(m_channels[3].scaled(v)));
    }
}

QRgb PixelColours::fromLinear64(const uchar *bytes)
{
    const auto &srgb = srgbTable();
    // Alpha is scaled in a straight line, not through the sRGB table: 4096, or 0.5, gives 127.5
    // and rounds to 128.
    const int alpha = int(std::lround(clampedFixed(bytes + 6) * 255.0 / fixedOne));
    return qRgba(srgb[size_t(clampedFixed(bytes + 4))], srgb[size_t(clampedFixed(bytes + 2))],
                 srgb[size_t(clampedFixed(bytes))], alpha);
}

// Divides for each masked channel of each pixel, as the tables hold only 8-bit results. Needs an
// object built from a 16-bit or 32-bit format.
void PixelColours::fromMaskedRowWide(const uchar *data, int bitsPerPixel, QRgba64 *pixels, int count) const
{
    for (int x = 0; x < count; ++x) {
        const quint32 v = bitsPerPixel == 16 ? qFromLittleEndian<quint16>(data + x * 2)
                                             : qFromLittleEndian<quint32>(data + x * 4);
        pixels[x] = qRgba64(m_channels[0].scaledWide(v), m_channels[1].scaledWide(v), m_channels[2].scaledWide(v),
                            m_channels[3].scaledWide(v));
    }
}

QRgba64 PixelColours::fromLinear64Wide(const uchar *bytes)
{
    const auto &srgb = srgbTableWide();
    // The 8-bit alpha rule on a longer scale: 4096 gives 32767.5, rounded to 32768.
    const auto alpha = quint16(std::lround(clampedFixed(bytes + 6) * 65535.0 / fixedOne));
    return qRgba64(srgb[size_t(clampedFixed(bytes + 4))], srgb[size_t(clampedFixed(bytes + 2))],
                   srgb[size_t(clampedFixed(bytes))], alpha);
}

bool PixelColours::hasWideMask(const BitmapFormat &format)
{
    if (format.bitsPerPixel != 16 && format.bitsPerPixel != 32)
        return false;
    // The alpha mask counts as well as the colours. Shifted down, 0x3FF00000 becomes 0x3FF and is
    // wide, while 0x00FF0000 becomes 0xFF and is not.
    return std::any_of(format.masks.cbegin(), format.masks.cend(), [](quint32 mask) {
        // Testing `mask` first ends the loop for a missing mask, which would otherwise shift 0
        // forever.
        while (mask && !(mask & 1))
            mask >>= 1;
        return mask > 0xFF;
    });
}
