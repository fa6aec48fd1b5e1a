/*
 * Streams rows of pixels through libpng to a device. start() creates libpng's state and writes the
 * header, and has to come before write() and finish(), which use that state. Each hands its
 * writing to a helper that sets a jump target; an error there runs failWith(), which keeps the
 * message and jumps back, and the helper returns false. The failed flag then stops later write()
 * and finish() calls before they reach libpng.
 */
#include "pngencoder.h"

#include <QIODevice>
#include <QVector>

#include <png.h>

#include <csetjmp>

// libpng reports its errors by a long jump: the functions that call it hold
// only plain data, so that the jump skips no destructor.
struct PngEncoder::Private
{
    explicit Private(QIODevice &device) :
        device(device)
    {
    }

    QIODevice &device;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool failed = false;
    char message[256] = {};
};

namespace {

// libpng requires its error handler not to return. The message is copied, cut to fit, before the
// jump goes back to the helper's setjmp.
void failWith(png_structp png, const char *message)
{
    auto *d = static_cast<PngEncoder::Private *>(png_get_error_ptr(png));
    qstrncpy(d->message, message, sizeof d->message);
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, const char *)
{
}

void writeData(png_structp png, png_bytep data, size_t length)
{
    auto *d = static_cast<PngEncoder::Private *>(png_get_io_ptr(png));
    // A short write counts as a failure too. The word "write" is a marker that errorString() swaps
    // for the device's own message.
    if (d->device.write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        failWith(png, "write");
}

void flushData(png_structp)
{
}

// The profile pointer borrows the bytes of the caller's Header, which has to outlive the
// writeHeader() call.
struct PlainHeader
{
    png_uint_32 width, height;
    int depth;
    bool alpha;
    png_uint_32 pixelsPerMetreX, pixelsPerMetreY;
    const png_byte *profile;
    png_uint_32 profileSize;
    int srgbIntent;
    bool quick;
};

bool writeHeader(png_structp png, png_infop info, const PlainHeader *h)
{
    // Set anew in each helper: a jump target is valid only until the function that called setjmp
    // returns.
    if (setjmp(png_jmpbuf(png)))
        return false;
    // A profile that libpng finds wrong is left out rather than refused.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, h->width, h->height, h->depth,
                 h->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (h->pixelsPerMetreX > 0 && h->pixelsPerMetreY > 0)
        png_set_pHYs(png, info, h->pixelsPerMetreX, h->pixelsPerMetreY, PNG_RESOLUTION_METER);
    if (h->profileSize > 0)
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, h->profile, h->profileSize);
    else if (h->srgbIntent >= 0)
        png_set_sRGB(png, info, h->srgbIntent);
    if (h->quick) {
        png_set_compression_level(png, 3);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        // A smaller window and hash: zlib's memory, some 256 KiB at its
        // defaults, cost a new program more to map than the compression.
        png_set_compression_window_bits(png, 12);
        png_set_compression_mem_level(png, 5);
    }
    png_write_info(png, info);
    // The bands' memory: ARGB32 is B, G, R, A in memory on a little-endian
    // machine, A, R, G, B on a big-endian one; RGBA64 holds 16-bit words in
    // the machine's order, where PNG wants them big-endian.
    if (h->depth == 8) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_bgr(png);
        // The bands keep four bytes a pixel even without alpha; the filler setting makes libpng
        // drop the spare one, so three are written.
        if (!h->alpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
#else
        png_set_swap_alpha(png);
        if (!h->alpha)
            png_set_filler(png, 0, PNG_FILLER_BEFORE);
#endif
    } else {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        png_set_swap(png);
#endif
        // RGBA64 keeps alpha as its last word in either byte order, so the filler's side does not
        // vary here as it does at 8 bits.
        if (!h->alpha)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    return true;
}

bool writeRows(png_structp png, png_bytepp rows, png_uint_32 count)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_rows(png, rows, count);
    return true;
}

bool writeEnd(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

} // namespace

PngEncoder::PngEncoder(QIODevice &device) :
    d(std::make_unique<Private>(device))
{
}

PngEncoder::~PngEncoder()
{
    // Also frees the info structure, and copes with a null one when start() got no further than
    // the first allocation.
    if (d->png)
        png_destroy_write_struct(&d->png, &d->info);
}

bool PngEncoder::start(const Header &header)
{
    // The Private passed here is what failWith() gets back from png_get_error_ptr().
    d->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, d.get(), failWith, ignoreWarning);
    if (d->png)
        d->info = png_create_info_struct(d->png);
    if (!d->png || !d->info) {
        d->failed = true;
        qstrncpy(d->message, "memory", sizeof d->message);
        return false;
    }
    png_set_write_fn(d->png, d.get(), writeData, flushData);
    const PlainHeader plain{png_uint_32(header.size.width()),
                            png_uint_32(header.size.height()),
                            header.depth,
                            header.alpha,
                            png_uint_32(header.pixelsPerMetreX),
                            png_uint_32(header.pixelsPerMetreY),
                            reinterpret_cast<const png_byte *>(header.iccProfile.constData()),
                            png_uint_32(header.iccProfile.size()),
                            header.srgbIntent,
                            header.quick};
    d->failed = !writeHeader(d->png, d->info, &plain);
    return !d->failed;
}

bool PngEncoder::write(const QImage &rows)
{
    if (d->failed)
        return false;
    // The vector lives here and not in writeRows(), where a long jump would skip its destructor.
    // The cast drops const only for libpng's signature: it transforms its own copy of each row.
    QVector<png_bytep> pointers(rows.height());
    for (int y = 0; y < rows.height(); ++y)
        pointers[y] = const_cast<png_bytep>(rows.constScanLine(y));
    d->failed = !writeRows(d->png, pointers.data(), png_uint_32(pointers.size()));
    return !d->failed;
}

bool PngEncoder::finish()
{
    if (d->failed)
        return false;
    d->failed = !writeEnd(d->png, d->info);
    return !d->failed;
}

QString PngEncoder::errorString() const
{
    if (!d->failed)
        return {};
    const QString message = QString::fromLatin1(d->message);
    if (message == QLatin1String("write"))
        return d->device.errorString();
    if (message == QLatin1String("memory"))
        return tr("mémoire insuffisante");
    return tr("l'encodeur PNG a échoué (%1)").arg(message);
}
