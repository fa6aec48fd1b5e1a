/*
 * Computes where an uncompressed bitmap row keeps a pixel, as a byte offset and a bit range, and
 * words that place for display.
 */
#include "pixelplace.h"

PixelPlace PixelPlace::inRows(const BitmapFormat &format, qint64 x, qint64 y)
{
    const int bitsPerPixel = format.bitsPerPixel;
    const qint64 rowSize = (format.width * bitsPerPixel + 31) / 32 * 4;
    const qint64 storedRow = format.topDown ? y : format.height - 1 - y;
    const qint64 bit = x * bitsPerPixel;
    PixelPlace place;
    place.offset = format.pixelOffset + storedRow * rowSize + bit / 8;
    // Below 8 bits the leftmost pixel takes the highest bits.
    if (bitsPerPixel < 8) {
        place.bits = bitsPerPixel;
        // Four bits a pixel at x = 3: bit is 12, so 8 - 4 - 4 gives 0, the low half of the byte.
        place.lowestBit = int(8 - bitsPerPixel - bit % 8);
    }
    return place;
}

QString PixelPlace::text() const
{
    QString text = tr(", octet %1").arg(offset);
    if (bits == 1)
        text += tr(" (bit %1)").arg(lowestBit);
    else if (bits > 1)
        text += tr(" (bits %1-%2)").arg(lowestBit).arg(lowestBit + bits - 1);
    return text;
}
