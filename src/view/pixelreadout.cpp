/*
 * Words what the readout says of one pixel, after its coordinates. value() tries the kinds of
 * source in turn: a picture that is no bitmap gives its colour alone, indices and 24-bit
 * run-length pixels are worded from what was read with them, and other rows have their stored
 * value asked of the probe. compared() words two colours at once. No state is kept between calls.
 */
#include "pixelreadout.h"

#include "picturesource.h"
#include "pixelplace.h"

namespace {

// A colour as "#rrggbb", with its alpha when it is not opaque.
QString colourName(QRgb colour)
{
    // The mask is needed because %06x sets only a minimum width: an opaque colour would otherwise
    // print its alpha as two leading digits.
    QString name = QString::asprintf("#%06x", colour & 0xffffff);
    if (qAlpha(colour) != 255)
        name += QString(" (alpha %1)").arg(qAlpha(colour));
    return name;
}

} // namespace

QString PixelReadout::value(const PictureSource &source, PictureSource *probe, qint64 x, qint64 y, QRgb shown,
                            QRgb index)
{
    const QString undefined = tr("non défini");
    if (!source.isBitmap())
        return " : " + colourName(shown);
    // The index sits in the low byte and alpha only tells whether there is one: 0xff000005 reads
    // as index 5.
    if (source.storesIndices())
        return " : " + (qAlpha(index) ? tr("indice %1 = %2").arg(index & 0xff).arg(colourName(shown)) : undefined);
    if (source.format().coding == BitmapFormat::Coding::Rle24) {
        return " : " + (qAlpha(shown) ? QString::asprintf("0x%06x = ", shown & 0xffffff) + colourName(shown)
                                      : undefined);
    }
    const int bits = source.format().bitsPerPixel;
    const std::optional<quint64> stored = probe ? probe->storedValue(x, y) : std::nullopt;
    if (!stored)
        return " : " + undefined;
    // Up to 8 bits the value is worded as a palette index; wider ones are padded to bits / 4 hex
    // digits, so 0x1f stored in 16 bits reads 0x001f.
    QString text = " : ";
    if (bits <= 8)
        text += tr("indice %1 = %2").arg(*stored).arg(colourName(shown));
    else
        text += QString("0x%1 = %2").arg(*stored, bits / 4, 16, QLatin1Char('0')).arg(colourName(shown));
    return text + PixelPlace::inRows(source.format(), x, y).text();
}

QString PixelReadout::compared(QRgb a, const std::optional<QRgb> &b)
{
    // With alpha for both where either is not opaque.
    const bool alpha = qAlpha(a) != 255 || (b && qAlpha(*b) != 255);
    const auto name = [alpha](QRgb colour) {
        QString text = QString::asprintf("#%06x", colour & 0xffffff);
        return alpha ? text + QString(" (alpha %1)").arg(qAlpha(colour)) : text;
    };
    return QString(" : A %1, B %2").arg(name(a), b ? name(*b) : tr("hors de l'image"));
}
