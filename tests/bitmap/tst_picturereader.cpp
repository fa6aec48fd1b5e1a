/*
 * Checks a picture reader by writing image files to a temporary folder, reading their visible part
 * and comparing pixels, bytes read, time, peak memory or error text. Small bitmaps are built from
 * Parts, filled by a deterministic generator and turned into table rows holding the file's bytes
 * and the expected image, which one shared check reads twice. Run-length and Huffman streams are
 * written and painted side by side, so that stream and expected picture come from the same calls.
 * Large files are sparse or repetitive, so that their size costs little, and are read after freed
 * memory is given back, which keeps the peak figures meaningful. The last tables feed damaged or
 * unsupported files and expect quick answers and exact messages.
 */
#include "bitmaps.h"
#include "picturereader.h"
#include "regularfile.h"
#include "testsupport.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime; GCC ships no header for it.
extern "C" void __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

using bitmaps::Parts;

// The part of a picture that the image area shows: read by the program's
// own reader from bitmaps of every form, by the toolkit from anything else.
// The expected pixels come from the values each test stores and the
// format's colour rules, never from the reader.
class tst_PictureReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // Qt Test pairs each slot with the one of the same name ending in _data, which fills its rows.
    // Six of the pairs share checkPicture(), so their tables need the columns that
    // addPictureColumns() declares, with the same names and types.
    void headerForms_data();
    void headerForms() { checkPicture(); }
    void masks_data();
    void masks() { checkPicture(); }
    void palettes_data();
    void palettes() { checkPicture(); }
    void streams_data();
    void streams() { checkPicture(); }
    void embeddedStreamsAndProfiles_data();
    void embeddedStreamsAndProfiles() { checkPicture(); }
    void undefinedPixels_data();
    void undefinedPixels() { checkPicture(); }
    void embeddedStreamsBeforeAHole_data();
    void embeddedStreamsBeforeAHole();
    void cutLargeBitmaps_data();
    void cutLargeBitmaps();
    void bigSparseBitmaps_data();
    void bigSparseBitmaps();
    void bigStreams_data();
    void bigStreams();
    void streamTimeIsLinear();
    void bigEmbeddedJpeg();
    void hostileFiles_data();
    void hostileFiles();
    void reasons_data();
    void reasons();

private:
    // Not a slot, so Qt Test does not run it as a test of its own; it needs the current row of
    // whichever slot calls it.
    void checkPicture();

    // Deleted with the test object. Tests reuse file names in it, such as picture.bmp, so a file
    // lasts only until the next row writes over it.
    QTemporaryDir m_dir;
};

// Odd on purpose of the edge cases: 401 is 50 x 8 + 1, so at 1 bit the last visible pixel is the
// first bit of the 51st byte, and at 4 bits it is the upper half of the 201st.
static const QSize area(401, 241);

// The messages are compared whole with the reader's errorString(), so a change of wording, accent
// or punctuation in the reader has to be made here too.
static const QString unknownFormat = "Image illisible : son format n'est pas reconnu.";
static const QString unsupportedVariant =
    "Image illisible : cette variante du format BMP n'est pas prise en charge.";
static const QString damaged = "Image illisible : ses données sont abîmées ou incomplètes.";

// Width comes first, as in "20000 × 20000 pixels": arg() replaces the lowest-numbered marker at
// each call, so the order of the two calls matters.
static QString tooLarge(int width, int height)
{
    return QString("Image trop grande pour être affichée : %1 × %2 pixels.").arg(width).arg(height);
}

// What one reading gave and what it cost. A failed reading has a null image and a text in `error`;
// the costs are filled in either way, so limits can be checked on failures as well.
struct Reading
{
    QImage image;
    QString error;
    qint64 bytesRead = 0;
    qint64 milliseconds = 0;
    qint64 peakGrowthKiB = 0;
};

// Opens the file before any measure starts, so that opening it is not counted. A file that cannot
// be opened ends the whole run through qFatal(), as it is a fault of the test's set-up and not an
// answer of the reader.
static Reading readVisible(const QString &path)
{
    QFile file;
    QString error;
    if (!RegularFile::open(file, path, &error))
        qFatal("%s: %s", qPrintable(path), qPrintable(error));
    // The peak is reset before the resident size is taken, so that the later VmHWM speaks of this
    // reading and not of the larger memory that building the file may have used. Their difference
    // is the growth.
    Reading reading;
    resetPeakMemory();
    const qint64 residentKiB = statusKiB("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    // The constructor runs within the timed part but outside the byte count, which covers read()
    // alone. The clock is read before the error text and the memory figures are fetched, which
    // keeps those out of the time.
    PictureReader reader(file, area);
    reading.bytesRead = bytesReadBy([&] { reading.image = reader.read(); });
    reading.milliseconds = clock.elapsed();
    reading.error = reader.errorString();
    reading.peakGrowthKiB = statusKiB("VmHWM:") - residentKiB;
    return reading;
}

// Cuts each side to the image area: 12000 x -12000 gives 401 x 241, and 7 x -5 gives 7 x 5. The
// 64-bit parameters let qAbs() take a height of -2^31, whose opposite does not fit in an int. A
// width of 0 stays 0, which readBound() relies on to see an empty picture.
static QSize visibleSize(qint64 width, qint64 height)
{
    return QSize(int(qMin<qint64>(width, area.width())), int(qMin<qint64>(qAbs(height), area.height())));
}

// The visible part of a picture of the given size, pixel by pixel.
static QImage picture(int width, int height, const std::function<QRgb(int x, int y)> &colour)
{
    // Calls `colour` with y counted down from the top of the picture, whatever the order of the
    // rows in the file. The format is not premultiplied, so a translucent pixel keeps the exact
    // colour that the callback returns.
    QImage image(visibleSize(width, height), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colour(x, y));
    return image;
}

// Zero in the colour channels too, not just in alpha: the exact comparisons can then catch a
// skipped pixel that is transparent but has colour left in it.
static QImage transparent(int width, int height)
{
    return picture(width, height, [](int, int) { return QRgb(0); });
}

// Scrambles two numbers into 64 bits. Unsigned overflow wraps, so the same inputs give the same
// result on each platform; expected pictures can therefore compute a stored value again from its
// coordinates instead of keeping it.
static quint64 mixed(quint64 a, quint64 b)
{
    quint64 z = a * 0x9E3779B97F4A7C15ull + b * 0xC2B2AE3D27D4EB4Full + 0x165667B19E3779F9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Pseudo-random numbers, the same on every run.
class Dice
{
public:
    explicit Dice(quint64 seed) : m_state(seed) {}
    // A number from 0 to bound - 1. The bound must be positive, since 0 would divide by zero. Each
    // call moves the state on, so adding or removing one call changes the numbers drawn after it.
    int below(int bound) { return int(mixed(++m_state, 7) % quint64(bound)); }

private:
    quint64 m_state;
};

// The value stored for pixel (x, y) of an uncompressed bitmap: in every
// seven columns the largest value, then 0, then small and other values.
static quint64 storedValue(int bits, int x, int y)
{
    // Depends on the coordinates alone. packRows() and the expected picture ask for the same pixel
    // separately and get the same value.
    const quint64 h = mixed(quint64(x), quint64(y));
    if (bits == 64) {
        // Four channels of 2.13 fixed point, from below 0 to above 1; the
        // small ones around the linear part of the sRGB curve.
        quint64 value = 0;
        for (int i = 0; i < 4; ++i) {
            const quint64 channel = mixed(h, quint64(i));
            // 8192 is 1.0 in this format. Column 2 of each seven gets 0 to 40, at most about
            // 0.005; the other random columns get -800 to 9199, about -0.098 to 1.123, so that
            // clamping at both ends is exercised.
            const int v = x % 7 == 0 ? 8192 : x % 7 == 2 ? int(channel % 41) : int(channel % 10000) - 800;
            // The cast through quint16 keeps a negative channel within its own 16 bits: -800
            // becomes 0xFCE0. Widened straight to 64 bits, its sign would set the bits of the
            // channels above it.
            value |= quint64(quint16(qint16(v))) << (16 * i);
        }
        return x % 7 == 1 ? 0 : value;
    }
    // 64 bits has returned by now, so the shift stays below the width of the type. At 4 bits the
    // mask is 15: column 0 stores 15, column 1 stores 0 and column 2 the low 4 bits of the hash.
    const quint64 all = bits == 32 ? 0xFFFFFFFFull : (quint64(1) << bits) - 1;
    return x % 7 == 0 ? all : x % 7 == 1 ? 0 : h & all;
}

// Colours with a 4th byte that varies: the reader is to ignore it.
static QVector<QRgb> paletteOf(int count, quint64 seed = 1)
{
    // An entry depends on its index and the seed, not on the count, so with the same seed a
    // palette of 200 colours is the start of the one of 256. The 64-bit number is cut to its low
    // 32 bits.
    QVector<QRgb> palette;
    for (int i = 0; i < count; ++i)
        palette << QRgb(mixed(quint64(i), seed));
    return palette;
}

// A negative height stands for a top-down bitmap. Depths up to 8 get a full palette, and so one
// colour at the depth of 0 that embedded streams use; `coloursUsed` is left as Parts sets it, for
// the caller to change.
static Parts bitmapParts(int headerSize, int width, int height, int bits, quint32 compression = 0)
{
    Parts parts;
    parts.infoHeaderSize = headerSize;
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = bits;
    parts.compression = compression;
    if (bits <= 8)
        parts.palette = paletteOf(1 << bits);
    return parts;
}

// Bytes that reading an uncompressed bitmap may take: all that comes before
// the gap (headers, masks, palette), the stored bytes from the first visible
// row's visible bytes to the last's, and the profile.
static qint64 readBound(const Parts &parts)
{
    // For 500 x 300 at 24 bits a row takes 1500 bytes, and the bound on pixels is 240 x 1500 + 401
    // x 3 = 361,203 bytes: whole rows up to the last visible one, then only its visible bytes. An
    // empty picture needs the separate 0, as height - 1 would be negative.
    const QSize visible = visibleSize(parts.width, parts.height);
    const qint64 rowSize = (qint64(parts.width) * parts.bitsPerPixel + 31) / 32 * 4;
    const qint64 rows = visible.isEmpty()
        ? 0
        : qint64(visible.height() - 1) * rowSize + (qint64(visible.width()) * parts.bitsPerPixel + 7) / 8;
    // The gap is part of the pixel offset but is taken off again, so a reader that reads through
    // it instead of seeking past it uses up bytes it is not allowed.
    return bitmaps::pixelOffset(parts) - parts.gap + rows + parts.profile.size();
}

static void addPictureColumns()
{
    // Rows must supply their values in this order and with exactly these types, which Qt Test
    // checks; hence the qint64(-1) in rows that leave the bound unchecked, where a plain -1 would
    // be an int.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<qint64>("readBound");   // -1: not checked
    QTest::addColumn<int>("tolerance");      // in each channel
}

// An uncompressed bitmap of the parts, its rows filled with storedValue().
static Parts withRows(Parts parts)
{
    // Works on its own copy, so one set of parts can serve several rows. The depth, width and
    // height must be final here: changing them afterwards would leave `pixels` packed for another
    // shape.
    const int bits = parts.bitsPerPixel;
    parts.pixels = bitmaps::packRows(parts.width, parts.height, bits,
                                     [bits](int x, int y) { return storedValue(bits, x, y); });
    return parts;
}

static QImage expectedPicture(const Parts &parts, const QByteArray &bytes,
                              const std::function<QRgb(QRgb)> &converted = nullptr)
{
    // The rule is taken from the assembled bytes, so it sees the header, masks and palette as the
    // file holds them. The optional `converted` is applied after it, as a colour profile works on
    // colours and not on stored indices.
    const auto colour = bitmaps::colourRule(bytes);
    const int bits = parts.bitsPerPixel;
    return picture(parts.width, parts.height, [&](int x, int y) {
        const QRgb stored = colour(storedValue(bits, x, y));
        return converted ? converted(stored) : stored;
    });
}

static void addUncompressed(const QByteArray &name, const Parts &rowless)
{
    // The bytes are assembled only after the rows are packed, and the bound is computed from the
    // same parts. The tolerance is 0: without a profile or a lossy stream each channel has to
    // match exactly.
    const Parts parts = withRows(rowless);
    const QByteArray bytes = bitmaps::assemble(parts);
    QTest::newRow(name.constData()) << bytes << expectedPicture(parts, bytes) << readBound(parts) << 0;
}

static QByteArray sizeName(int width, int height)
{
    return (height < 0 ? "top-down " : "") + QByteArray::number(width) + " x "
           + QByteArray::number(qAbs(height));
}

void tst_PictureReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The toolkit reads its image plugins' files once, at the first use of
    // a reader, and the number of processors at the first conversion of a
    // picture's colours that it shares between threads; not reads of the
    // bitmaps.
    QImageReader::supportedImageFormats();
    // As large as the largest picture that the reader returns, and in a space other than sRGB, so
    // that a real conversion takes place here and its one-time reads fall outside the byte counts.
    QImage colours(area, QImage::Format_ARGB32);
    colours.fill(Qt::gray);
    colours.setColorSpace(QColorSpace::AdobeRgb);
    colours.convertToColorSpace(QColorSpace::SRgb);
}

// The picture's pixels, read twice with other bytes in the freed memory
// in between: the same both times.
void tst_PictureReader::checkPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, expected);
    QFETCH(qint64, readBound);
    QFETCH(int, tolerance);

    // The same path serves each row, so the two readings below have to finish before the next row
    // replaces the file.
    const QString path = bitmaps::writeIn(m_dir, "picture.bmp", bytes);
    const Reading first = readVisible(path);
    QVERIFY2(!first.image.isNull(), qPrintable(first.error));
    const QString difference = bitmaps::firstDifference(first.image, expected, tolerance);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Skipped for rows with a bound of -1, and where bytesRead() is negative and so gives no count
    // to compare.
    if (readBound >= 0 && bytesRead() >= 0)
        QVERIFY2(first.bytesRead <= readBound,
                 qPrintable(QString("%1 bytes read, at most %2 expected").arg(first.bytesRead).arg(readBound)));

    // A pixel that the reader leaves unset shows whatever the heap held before. Filling freed
    // memory between the two readings makes such a pixel likely to differ, even where it happened
    // to look right the first time.
    fillFreedMemory();
    const Reading second = readVisible(path);
    // Compared with the first image and not with the expected one, and without tolerance: a row
    // that allows rounding against the expected colours still has to give the same picture twice.
    const QString again = bitmaps::firstDifference(second.image, first.image, 0);
    QVERIFY2(again.isEmpty(), qPrintable("second open: " + again));
}

void tst_PictureReader::headerForms_data()
{
    addPictureColumns();

    const QVector<int> depths{1, 2, 4, 8, 16, 24, 32, 64};
    // 12 is OS/2 1.x; 16, 24 and 64 OS/2 2.x, of which the 16-byte form
    // has no compression field and the 24-byte one no colour count.
    for (int size : {12, 16, 24, 40, 52, 56, 64, 108, 124}) {
        for (int i = 0; i < depths.size(); ++i) {
            const int bits = depths[i];
            // Nine pixels leave a part-used last byte at 1, 2 and 4 bits. Seven pixels give padded
            // rows at 8, 16 and 24 bits, for instance 21 bytes filled up to 24.
            const int width = bits < 8 ? 9 : 7;
            // The odd places in `depths`, 2, 8, 24 and 64 bits, are stored top-down. The 12-byte
            // header is left out of this because its sizes are unsigned and cannot hold a negative
            // height.
            const int height = size != 12 && i % 2 ? -5 : 5;
            addUncompressed(QByteArray::number(size) + "-byte header, " + QByteArray::number(bits)
                                + " bits, " + sizeName(width, height),
                            bitmapParts(size, width, height, bits));
        }
    }
    // The image area's edges, 401 x 241.
    for (int bits : {1, 4, 24}) {
        // One below, on and one above the edge in both directions. At 401 pixels and 1 bit the
        // reader needs 51 bytes of a row, at 400 only 50.
        for (int width : {400, 401, 402}) {
            for (int height : {240, 241, 242}) {
                const int signedHeight = bits == 4 ? -height : height;
                addUncompressed(QByteArray::number(bits) + " bits, " + sizeName(width, signedHeight),
                                bitmapParts(40, width, signedHeight, bits));
            }
        }
    }
    // OS/2 1.x sizes are unsigned 16-bit numbers.
    addUncompressed("12-byte header, 1 bit, 40000 x 250", bitmapParts(12, 40000, 250, 1));
    // Rows that end within a byte, and rows padded to 4 bytes.
    for (int bits : {1, 2, 4, 8, 24}) {
        // At 24 bits, 17 pixels take 51 bytes and one of padding. At 1 bit, 33 pixels take 5 bytes
        // and the row 8, with one pixel alone in the fifth byte.
        for (int width : {1, 3, 9, 17, 33})
            addUncompressed(QByteArray::number(bits) + " bits, width " + QByteArray::number(width),
                            bitmapParts(40, width, 3, bits));
    }
}

void tst_PictureReader::masks_data()
{
    addPictureColumns();

    struct Case
    {
        const char *name;
        int headerSize;
        int bits;
        quint32 compression;
        // In the order red, green, blue, then alpha where there is a fourth. A mask of 0 stands
        // for a channel that the pixels do not have.
        QVector<quint32> masks;
    };
    // The figures in the names are mask widths in bits, in the order of the masks. In 3-10-3, 0x38
    // has three bits, 0xFFC0 ten and 0x07 three: green has to be narrowed to the 8 bits of the
    // result while red and blue are widened.
    const Case cases[] = {
        {"16 bits, 5-6-5", 40, 16, 3, {0xF800, 0x07E0, 0x001F}},
        {"16 bits, 5-5-5 masks", 40, 16, 3, {0x7C00, 0x03E0, 0x001F}},
        {"16 bits, 2-3-1", 40, 16, 3, {0x30, 0x0E, 0x01}},
        {"16 bits, 3-10-3", 40, 16, 3, {0x38, 0xFFC0, 0x07}},
        {"16 bits, 4-4-4-4", 124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"16 bits, 1-9-2-4", 124, 16, 3, {0x0800, 0x01FF, 0x0600, 0xF000}},
        {"16 bits, 5-5-5-1, alpha bit fields", 40, 16, 6, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"16 bits, 5-5-5-1 in a 108-byte header", 108, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"16 bits, 5-5-5-1, alpha bit fields in a 124-byte header", 124, 16, 6,
         {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"32 bits, 8-8-8-8, alpha bit fields in a 56-byte header", 56, 32, 6,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {"16 bits, no red mask", 40, 16, 3, {0, 0x03E0, 0x001F}},
        {"16 bits, a green mask of 16 bits", 56, 16, 3, {0, 0xFFFF, 0, 0}},
        {"32 bits, 8-8-8-8, alpha bit fields", 40, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"32 bits, 8-8-8 in a 52-byte header", 52, 32, 3, {0xFF000000, 0xFF00, 0xFF}},
        {"32 bits, 8-8-8-8 in a 56-byte header", 56, 32, 3, {0xFF000000, 0xFF00, 0xFF, 0xFF0000}},
        {"32 bits, 10-10-10-2", 108, 32, 3, {0x3FF00000, 0x000FFC00, 0x3FF, 0xC0000000}},
        {"32 bits, 7-18-7", 40, 32, 3, {0xFE000000, 0x01FFFF80, 0x7F}},
        {"32 bits, 11-11-10", 40, 32, 3, {0xFFE00000, 0x001FFC00, 0x3FF}},
        {"32 bits, 6-17-5-4", 124, 32, 3, {0x0FC00000, 0x003FFFE0, 0x1F, 0xF0000000}},
        {"32 bits, 8-12-8-4", 124, 32, 3, {0xFF00, 0x0FFF0000, 0xFF, 0xF0000000}},
        {"32 bits, blue, green, red, unused", 124, 32, 3, {0xFF00, 0xFF0000, 0xFF000000, 0}},
        {"32 bits, a red mask of 32 bits", 40, 32, 3, {0xFFFFFFFF, 0, 0}},
        {"32 bits, masks of 1 bit", 40, 32, 6, {0x80000000, 0x1, 0x100, 0x200}},
        {"32 bits, alpha mask 0", 56, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0}},
        {"52-byte header: the mask after it is no alpha", 52, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"40-byte header, bit fields: a 4th mask is no alpha", 40, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"108-byte header, no bit fields: 8-8-8 whatever its masks", 108, 32, 0,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {"56-byte header, no bit fields: 5-5-5 whatever its masks", 56, 16, 0, {0xF800, 0x07E0, 0x1F, 0x8000}},
    };
    int i = 0;
    for (const Case &c : cases) {
        // Alternates the direction: the first case is bottom-up with a height of 7, the second
        // top-down with -7. Inserting a case therefore flips the direction of those after it.
        Parts parts = bitmapParts(c.headerSize, 13, ++i % 2 ? 7 : -7, c.bits, c.compression);
        // Set even for cases with compression 0, whose headers have room for masks: there the
        // values are present in the file but must have no effect on the colours.
        parts.masks = c.masks;
        addUncompressed(c.name, parts);
    }
}

void tst_PictureReader::palettes_data()
{
    addPictureColumns();

    // `entries` is how many colours the file holds and `coloursUsed` what its header claims; the
    // rows below let the two disagree. The seed mixes depth and count, so that each of these
    // palettes differs from one filled with the default seed.
    auto withPalette = [](int headerSize, int bits, int entries, quint32 coloursUsed) {
        Parts parts = bitmapParts(headerSize, 11, 6, bits);
        parts.palette = paletteOf(entries, quint64(bits) * 1000 + quint64(entries));
        parts.coloursUsed = coloursUsed;
        return parts;
    };
    // The pixels run through the full range of the depth and not just the palette: at 4 bits
    // column 0 stores 15, far past the 3 colours, which is what brings the opaque black into the
    // picture.
    addUncompressed("4 bits, 3 colours: other indices opaque black", withPalette(40, 4, 3, 3));
    addUncompressed("2 bits, 3 colours", withPalette(40, 2, 3, 3));
    addUncompressed("1 bit, 1 colour", withPalette(40, 1, 1, 1));
    addUncompressed("8 bits, 300 colours: the first 256", withPalette(40, 8, 300, 300));
    addUncompressed("1 bit, 5 colours: the first 2", withPalette(40, 1, 5, 5));
    addUncompressed("8 bits, no palette: opaque black", withPalette(40, 8, 0, 0));
    // The claimed count cannot be trusted with a size computation: only 20 entries lie between the
    // header and the pixels, so the pixel offset sets the limit here. The next row has the same
    // conflict with small numbers, 16 claimed and 10 there.
    addUncompressed("8 bits, 2^32 - 1 colours: those before the pixels", withPalette(40, 8, 20, 0xFFFFFFFF));
    addUncompressed("4 bits, 16 colours, 10 before the pixels", withPalette(40, 4, 10, 16));
    addUncompressed("OS/2 1.x, 8 bits, 252 colours before the pixels", withPalette(12, 8, 252, 0));
    addUncompressed("OS/2 2.x, 16-byte header, 4 bits, 7 colours before the pixels", withPalette(16, 4, 7, 0));
    addUncompressed("124-byte header, 8 bits, 100 colours", withPalette(124, 8, 100, 100));
    addUncompressed("24 bits, a palette of 256 colours, unused", withPalette(40, 24, 256, 256));
    addUncompressed("32 bits, a palette of 300 colours, unused", withPalette(40, 32, 300, 300));
    addUncompressed("64 bits, a palette of 16 colours, unused", withPalette(40, 64, 16, 16));
    // Both tables are present: the masks, which give the colours, and a palette, which only moves
    // the pixels further on. A reader that took the pixels to follow the masks would show palette
    // bytes.
    Parts masked = withPalette(40, 16, 256, 256);
    masked.compression = 3;
    masked.masks = {0xF800, 0x07E0, 0x001F};
    addUncompressed("16 bits, 5-6-5 and a palette of 256 colours, unused", masked);

    for (int bits : {8, 24}) {
        Parts gap = withPalette(40, bits, bits == 8 ? 256 : 0, 0);
        // readBound() takes these 100 bytes off again, so the row checks both that the pixel
        // offset is honoured and that the gap is not read.
        gap.gap = 100;
        addUncompressed(QByteArray::number(bits) + " bits, pixels 100 bytes after the palette", gap);
    }
}

// A run-length stream and the picture that it stands for, painted code by
// code as the stream is written: rows bottom-up, pixels past a row's end or
// past the picture dropped, pixels that no code reaches transparent.
class RlePicture
{
public:
    RlePicture(int bits, int width, int height, std::function<QRgb(quint32)> colour)
        : m_stream(bits), m_width(width), m_height(height), m_colour(std::move(colour)),
          m_expected(transparent(width, height))
    {
    }

    // At 4 bits the value holds two pixels that alternate, the upper half first: run(7, 0x12)
    // paints 1, 2, 1, 2, 1, 2, 1. At other depths the value is one pixel, repeated.
    void run(int count, quint32 value)
    {
        m_stream.run(count, value);
        for (int i = 0; i < visibleCount(count); ++i)
            paint(m_x + i, m_stream.bits() == 4 ? (i % 2 ? value & 15 : value >> 4) : value);
        // Moves on by the full count, including pixels that were dropped, so later codes of the
        // row stay past its end instead of wrapping or painting again at the edge.
        m_x += count;
    }
    // Takes one value per pixel at each depth, so at 4 bits the callers give values from 0 to 15
    // and not pairs as in run().
    void literal(const QVector<quint32> &values)
    {
        m_stream.literal(values);
        for (int i = 0; i < visibleCount(int(values.size())); ++i)
            paint(m_x + i, values[i]);
        m_x += values.size();
    }
    void endOfLine()
    {
        m_stream.endOfLine();
        m_x = 0;
        ++m_y;
    }
    // Only stops the painting. Codes written afterwards still reach the stream, which lets a test
    // check that the reader ignores them.
    void endOfBitmap()
    {
        m_stream.endOfBitmap();
        m_ended = true;
    }
    // Moves without painting, so the pixels passed over stay transparent. The vertical step goes
    // up the picture, because the rows are stored from the bottom.
    void delta(int right, int up)
    {
        m_stream.delta(right, up);
        m_x += right;
        m_y += up;
    }
    // `count` rows below the visible part, each made of `codes` and an end
    // of line.
    void rowsBelow(const QByteArray &codes, int count)
    {
        // The two zero bytes are the end of line. Nothing is painted here, so each of these rows
        // has to lie below the visible part and the call has to come at the start of a row;
        // otherwise the expected picture would lack pixels that the stream holds.
        m_stream.append((codes + QByteArray(2, '\0')).repeated(count));
        m_x = 0;
        m_y += count;
    }

    QByteArray stream() const { return m_stream.bytes(); }
    QImage expected() const { return m_expected; }

private:
    int visibleCount(int count) const
    {
        // How many of the next `count` pixels fall before the right edge of the visible part. With
        // 10 columns and m_x at 7, a run of 6 gives 3; once m_x is past the edge the difference is
        // negative and clamped to 0.
        return int(std::clamp<qint64>(m_expected.width() - m_x, 0, count));
    }
    void paint(qint64 x, quint32 value)
    {
        // Turns the count from the bottom into a row from the top. In a picture 8 high, a delta of
        // 200 gives row -193, which the test of m_y keeps away from setPixel(); a large row is one
        // below the image area.
        const qint64 row = m_height - 1 - m_y;
        if (!m_ended && m_y < m_height && row < m_expected.height() && x < m_expected.width())
            m_expected.setPixel(int(x), int(row), m_colour(value));
    }

    bitmaps::RunLengths m_stream;
    int m_width;
    int m_height;
    std::function<QRgb(quint32)> m_colour;
    // Holds the visible part only, so even a 40000 x 30000 stream needs no more than 401 x 241
    // pixels here.
    QImage m_expected;
    // Where the next pixel goes: m_x from the left, m_y up from the bottom row. Either may lie
    // outside the picture, as runs and deltas move them without limit.
    qint64 m_x = 0;
    qint64 m_y = 0;
    bool m_ended = false;
};

// The parts of a compressed bitmap: for RLE8 and RLE4 a 40-byte header
// and a full palette, for RLE24 and Huffman an OS/2 2.x 64-byte header.
static Parts streamParts(int bits, int width, int height)
{
    // The header size decides what a compression number means: 3 and 4 are Huffman and RLE24 in
    // the 64-byte OS/2 header, but bit fields and JPEG in a 40-byte one. Changing the size of such
    // a bitmap can thus change its format.
    switch (bits) {
    case 8:
        return bitmapParts(40, width, height, 8, 1);
    case 4:
        return bitmapParts(40, width, height, 4, 2);
    case 24:
        return bitmapParts(64, width, height, 24, 4);
    default:
        return bitmapParts(64, width, height, 1, 3);
    }
}

static RlePicture rlePicture(const Parts &parts)
{
    // The parts have no pixels yet, and the rule needs only header and palette. Those must be
    // final before this call, as later changes to the parts would not reach the expected colours.
    const auto colour = bitmaps::colourRule(bitmaps::assemble(parts));
    const int bits = parts.bitsPerPixel;
    return RlePicture(bits, parts.width, parts.height, [colour](quint32 value) { return colour(value); });
}

static void addStream(const QByteArray &name, Parts parts, const RlePicture &stream)
{
    // The stream is put in last, when its codes are complete. The byte bound is left unchecked,
    // since readBound() computes the size of uncompressed rows, which says nothing about a stream.
    parts.pixels = stream.stream();
    QTest::newRow(name.constData()) << bitmaps::assemble(parts) << stream.expected() << qint64(-1) << 0;
}

// Rows of runs and literal runs of random lengths and values, each closed
// by an end of line; the picture by an end of bitmap.
static RlePicture randomRle(const Parts &parts, quint64 seed)
{
    RlePicture stream = rlePicture(parts);
    const int bits = parts.bitsPerPixel;
    Dice dice(seed);
    // At 24 bits a value is a colour of three bytes; at 8 bits an index and at 4 bits a pair of
    // indices, both of one byte.
    auto value = [&] { return quint32(bits == 24 ? dice.below(1 << 24) : dice.below(256)); };
    for (int y = 0; y < parts.height; ++y) {
        for (int x = 0; x < parts.width;) {
            const int left = parts.width - x;
            int count;
            // A literal run needs at least 3 pixels, because the counts 1 and 2 after a zero byte
            // mean end of bitmap and delta. The length drawn is 3 to 43, and exactly 3 when only 3
            // pixels are left.
            if (left >= 3 && dice.below(3) == 0) {
                count = 3 + dice.below(qMin(left - 3, 40) + 1);
                QVector<quint32> values;
                // Masked to half a byte at 4 bits, as a literal run takes single pixels, whereas
                // the run below uses the whole byte as a pair.
                for (int i = 0; i < count; ++i)
                    values << (bits == 4 ? value() & 15 : value());
                stream.literal(values);
            } else {
                // From 1 to 60 pixels and no more than are left, so these rows end exactly at the
                // picture's edge; overlong runs have their own rows in streams_data().
                count = 1 + dice.below(qMin(left, 60));
                stream.run(count, value());
            }
            x += count;
        }
        stream.endOfLine();
    }
    stream.endOfBitmap();
    return stream;
}

// A Huffman 1D bitmap of rows of random runs, white and black, of which the
// first `rowsWritten` are in the file, and the picture it stands for.
static void addFax(const QByteArray &name, int width, int height, const QVector<QRgb> &palette,
                   int rowsWritten = -1, int headerSize = 64)
{
    Parts parts = streamParts(1, width, height);
    parts.infoHeaderSize = headerSize;
    parts.palette = palette;
    parts.coloursUsed = quint32(palette.size());
    const auto colour = bitmaps::colourRule(bitmaps::assemble(parts));
    QImage expected = transparent(width, height);
    bitmaps::FaxRows rows;
    Dice dice(quint64(width) * 31 + quint64(height));
    // A negative count means all rows. Fewer rows than the height give a stream that stops early,
    // whose missing rows stay transparent in `expected`.
    if (rowsWritten < 0)
        rowsWritten = height;
    for (int stored = 0; stored < rowsWritten; ++stored) {
        const int y = height - 1 - stored;
        QVector<int> runs;
        bool black = false;
        // A coded row starts with a white run. About one row in four starts black, which takes a
        // white run of 0 pixels in front.
        if (dice.below(4) == 0) {
            runs << 0;
            black = true;
        }
        for (int x = 0; x < width;) {
            // Four times in five the run has 1 to 12 pixels, otherwise 1 to 700, cut to what is
            // left of the row. Runs over 63 pixels need a make-up code before the terminating one,
            // so both kinds of code come up.
            const int run = qMin(width - x, 1 + dice.below(dice.below(5) ? 12 : 700));
            runs << run;
            // White is palette index 0 and black index 1. The stream gets the whole run, while the
            // picture takes only the part inside the image area.
            for (int i = x; i < x + run && i < expected.width() && y < expected.height(); ++i)
                expected.setPixel(i, y, colour(black ? 1 : 0));
            x += run;
            black = !black;
        }
        rows.row(runs);
    }
    // The closing code is written only after a complete picture, so a shortened stream simply
    // breaks off after its last row.
    if (rowsWritten == height)
        rows.close();
    parts.pixels = rows.bytes();
    QTest::newRow(name.constData()) << bitmaps::assemble(parts) << expected << qint64(-1) << 0;
}

void tst_PictureReader::streams_data()
{
    addPictureColumns();

    for (int bits : {8, 4, 24}) {
        const QByteArray kind = "RLE" + QByteArray::number(bits) + ", ";
        // 37 x 9 fits in the image area, 451 x 260 passes it by 50 columns and 19 rows, and 1 x 3
        // leaves no room for a literal run.
        for (const QSize &size : {QSize(37, 9), QSize(451, 260), QSize(1, 3)}) {
            const Parts parts = streamParts(bits, size.width(), size.height());
            addStream(kind + sizeName(size.width(), size.height()), parts,
                      randomRle(parts, quint64(bits * size.width())));
        }
    }
    Parts shortPalette = streamParts(8, 40, 6);
    // Random values go up to 255, so those from 200 on point past the palette.
    shortPalette.palette = paletteOf(200);
    shortPalette.coloursUsed = 200;
    addStream("RLE8, 200 colours: other indices opaque black", shortPalette, randomRle(shortPalette, 5));
    for (int size : {24, 64}) {
        for (int bits : {8, 4}) {
            Parts os2 = streamParts(bits, 29, 6);
            os2.infoHeaderSize = size;
            addStream("RLE" + QByteArray::number(bits) + ", OS/2 2.x " + QByteArray::number(size)
                          + "-byte header",
                      os2, randomRle(os2, quint64(size + bits)));
        }
    }
    Parts twentyByteHeader = streamParts(24, 23, 5);
    twentyByteHeader.infoHeaderSize = 20;
    addStream("RLE24, OS/2 2.x 20-byte header", twentyByteHeader, randomRle(twentyByteHeader, 6));

    for (int bits : {8, 4, 24}) {
        const Parts parts = streamParts(bits, 10, 3);
        RlePicture stream = rlePicture(parts);
        const quint32 one = bits == 4 ? 0x12 : 1;
        // On a row of 10 pixels the first run fills columns 0 to 6, the second columns 7 to 9 and
        // loses 3 pixels, and the literal run that follows is lost whole. The reader still has to
        // consume its values to find the end of line.
        stream.run(7, one);
        stream.run(6, 2);
        stream.literal({3, 3, 3, 3});
        stream.endOfLine();
        // Twelve values for ten columns: the last two are dropped, yet their bytes must be
        // skipped, or the reader would take them for codes.
        stream.literal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        stream.endOfLine();
        stream.run(255, 4);
        stream.endOfLine();
        stream.endOfBitmap();
        addStream("RLE" + QByteArray::number(bits) + ", runs past the row's end dropped, not wrapped",
                  parts, stream);
    }

    // Index 0, white in the coding, is red here and index 1 blue, so a reader that used fixed
    // black and white or swapped the two would fail.
    const QVector<QRgb> redAndBlue{qRgb(200, 0, 0), qRgb(0, 0, 200)};
    addFax("Huffman, 37 x 9", 37, 9, redAndBlue);
    addFax("Huffman, 500 x 300", 500, 300, redAndBlue);
    addFax("Huffman, 1 x 4", 1, 4, redAndBlue);
    addFax("Huffman, 1 colour: black runs opaque black", 50, 7, {qRgb(10, 200, 30)});
    addFax("Huffman, OS/2 2.x 20-byte header", 50, 7, redAndBlue, 7, 20);
}

// A 124-byte-header bitmap whose colours an ICC profile of the given colour
// space changes, and its colours once changed.
static void addWithProfile(const QByteArray &name, int bits, const QColorSpace &space)
{
    Parts parts = bitmapParts(124, 21, 6, bits);
    parts.colourSpace = bitmaps::profileEmbedded;
    // The pixels stay as stored and only the expected colours go through the profile. The
    // tolerance of 1 leaves room for rounding, since the expectation converts pixel by pixel and
    // the reader may convert another way.
    parts.profile = space.iccProfile();
    parts = withRows(parts);
    const QByteArray bytes = bitmaps::assemble(parts);
    const QColorTransform toSrgb = space.transformationToColorSpace(QColorSpace::SRgb);
    const QImage expected = expectedPicture(parts, bytes, [&](QRgb stored) { return toSrgb.map(stored); });
    QTest::newRow(name.constData()) << bytes << expected << readBound(parts) << 1;
}

// An ICC profile of sRGB's primaries whose three curves are `curve`, a
// table of 16-bit values from black to white.
static QByteArray rgbProfile(const QVector<quint16> &curve)
{
    // ICC numbers are big-endian, unlike those of the bitmap around the profile.
    auto be32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    // A tag of 20 bytes: type, four zero bytes and three 16.16 fixed-point numbers, in which 1 is
    // written as 65536.
    auto xyz = [&](double x, double y, double z) {
        return "XYZ " + be32(0) + be32(quint32(qRound(x * 65536))) + be32(quint32(qRound(y * 65536)))
               + be32(quint32(qRound(z * 65536)));
    };
    QByteArray trc = "curv" + be32(0) + be32(quint32(curve.size()));
    // mid(2) keeps the lower half of the big-endian number: 0x3333 becomes 00 00 33 33 and leaves
    // 33 33.
    for (quint16 value : curve)
        trc += be32(value).mid(2);
    // Tag data has to start at a multiple of 4. Two curve values make 12 + 4 = 16 bytes and need
    // no padding; three would make 18 and get 2.
    trc.append((4 - trc.size() % 4) % 4, '\0');
    const QList<QPair<QByteArray, QByteArray>> tags{
        {"wtpt", xyz(0.9642, 1, 0.8249)}, {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
        {"gXYZ", xyz(0.3851, 0.7169, 0.0971)}, {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
        {"rTRC", trc}, {"gTRC", trc}, {"bTRC", trc}};
    QByteArray table = be32(quint32(tags.size()));
    QByteArray data;
    // Tag offsets count from the start of the profile: 128 bytes of header, 4 for the tag count
    // and 12 for each of the 7 entries put the first data at byte 216.
    const int dataOffset = 128 + 4 + 12 * int(tags.size());
    for (const auto &tag : tags) {
        table += tag.first + be32(quint32(dataOffset + data.size())) + be32(quint32(tag.second.size()));
        data += tag.second;
    }
    // The fields have fixed places, so each filler must keep its length: the signature "acsp" has
    // to fall on byte 36. mid(8) takes the bare numbers out of the XYZ tag, and the rest is filled
    // with zeros to 128 bytes.
    QByteArray header = be32(quint32(dataOffset + data.size())) + be32(0) + be32(0x02100000) + "mntrRGB XYZ "
                        + QByteArray(12, '\0') + "acsp" + QByteArray(24, '\0') + be32(0)
                        + xyz(0.9642, 1, 0.8249).mid(8);
    header.append(128 - header.size(), '\0');
    return header + table + data;
}

void tst_PictureReader::embeddedStreamsAndProfiles_data()
{
    addPictureColumns();

    // The depth is 0, as the embedded stream states its own. The width and height go into the
    // bitmap's header only and do not alter the stream.
    auto embedding = [](quint32 compression, const QByteArray &stream, int width, int height) {
        Parts parts = bitmapParts(40, width, height, 0, compression);
        parts.pixels = stream;
        return parts;
    };
    // Alpha runs from 128 to 255. PNG is lossless, so the translucent pixels have to come back
    // with their exact colours, which going through a premultiplied format could round.
    const QImage small = picture(127, 64, [](int x, int y) {
        return qRgba(x * 2, y * 4, (x * y) % 256, 128 + (x + y) % 128);
    });
    QImage whole(600, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x)
            whole.setPixel(x, y, qRgb(x % 256, (y * 3) % 256, (x ^ y) % 256));

    const QByteArray png = bitmaps::encoded(small, "png");
    QTest::newRow("PNG") << bitmaps::assemble(embedding(5, png, 127, 64)) << small << qint64(-1) << 0;
    // A negative height does not turn the picture over: an embedded stream has its own order of
    // rows, so the expected image is the same as above.
    QTest::newRow("PNG, height field negative") << bitmaps::assemble(embedding(5, png, 127, -64)) << small
                                                << qint64(-1) << 0;
    QTest::newRow("PNG, 600 x 400") << bitmaps::assemble(embedding(5, bitmaps::encoded(whole, "png"), 600, 400))
                                    << whole.copy(QRect(QPoint(0, 0), area)) << qint64(-1) << 0;
    QTest::newRow("PNG file, not a bitmap") << bitmaps::encoded(whole, "png")
                                            << whole.copy(QRect(QPoint(0, 0), area)) << qint64(-1) << 0;
    // The size field still gives the PNG's own length, so the 300 bytes behind it belong to no
    // part of the picture. The two rows after this one set the field to 0 and to 5,000 bytes too
    // many.
    Parts trailing = embedding(5, png + QByteArray(300, '\x77'), 127, 64);
    trailing.imageSize = png.size();
    QTest::newRow("PNG, bytes after the stream's size")
        << bitmaps::assemble(trailing) << small << qint64(-1) << 0;
    Parts noSize = embedding(5, png, 127, 64);
    noSize.imageSize = 0;
    QTest::newRow("PNG, size field 0") << bitmaps::assemble(noSize) << small << qint64(-1) << 0;
    Parts sizePastEnd = embedding(5, png, 127, 64);
    sizePastEnd.imageSize = png.size() + 5000;
    QTest::newRow("PNG, size field past the end") << bitmaps::assemble(sizePastEnd) << small << qint64(-1) << 0;

    // The toolkit decodes JPEG; a decoder that stops at the image area's
    // edge may upsample colour there a little differently.
    for (const QImage &image : {small, whole}) {
        const QByteArray jpeg = bitmaps::encoded(image, "jpg", 90);
        // The reference is the toolkit's own decoding and not the source image, because JPEG
        // changes the pixels; the tolerance of 2 covers only the decoding of a part instead of the
        // whole.
        const QImage decoded = QImage::fromData(jpeg).convertToFormat(QImage::Format_ARGB32);
        QTest::newRow(("JPEG, " + sizeName(image.width(), image.height())).constData())
            << bitmaps::assemble(embedding(4, jpeg, image.width(), image.height()))
            << decoded.copy(decoded.rect().intersected(QRect(QPoint(0, 0), area))) << qint64(-1) << 2;
    }

    // The arguments are white point, red, green and blue, and red and green trade places: a stored
    // pure red has to come out green, so ignoring the profile cannot go unnoticed.
    const QColorSpace swapped(QPointF(0.3127, 0.3290), QPointF(0.30, 0.60), QPointF(0.64, 0.33),
                              QPointF(0.15, 0.06), QColorSpace::TransferFunction::SRgb);
    addWithProfile("24 bits, profile of red and green swapped", 24, swapped);
    addWithProfile("8 bits, profile of red and green swapped", 8, swapped);
    addWithProfile("32 bits, Adobe RGB profile", 32, QColorSpace(QColorSpace::AdobeRgb));

    // A profile whose black is grey: the pixels that a run-length stream
    // skips stay fully transparent, colour included.
    {
        Parts parts = streamParts(8, 12, 3);
        parts.infoHeaderSize = 124;
        parts.colourSpace = bitmaps::profileEmbedded;
        // Black maps to 0x3333 of 0xFFFF, a fifth of full light. A skipped pixel that went through
        // the profile would turn from 0, 0, 0 to grey under its zero alpha.
        parts.profile = rgbProfile({0x3333, 0xFFFF});
        const QColorSpace space = QColorSpace::fromIccProfile(parts.profile);
        QVERIFY(space.isValid());
        const QColorTransform toSrgb = space.transformationToColorSpace(QColorSpace::SRgb);
        const auto colour = bitmaps::colourRule(bitmaps::assemble(parts));
        RlePicture stream(8, parts.width, parts.height, [&](quint32 value) { return toSrgb.map(colour(value)); });
        // On 12 columns this paints 0 to 4 of the bottom row, moves to column 8 of the row above
        // and paints 8 and 9; the remaining pixels must stay zero in all four channels.
        stream.run(5, 0);
        stream.delta(3, 1);
        stream.run(2, 7);
        stream.endOfBitmap();
        parts.pixels = stream.stream();
        QTest::newRow("RLE8 with skips, profile of grey black")
            << bitmaps::assemble(parts) << stream.expected() << qint64(-1) << 1;
    }

    // Profiles that leave the colours as stored.
    auto profiled = [](quint32 colourSpace, const QByteArray &profile) {
        Parts parts = withRows(bitmapParts(124, 21, 6, 24));
        parts.colourSpace = colourSpace;
        parts.profile = profile;
        return parts;
    };
    const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    // Two reasons to leave colours alone: bytes that form no profile, although the header points
    // to them as one, and a readable Adobe RGB profile in a bitmap whose header declares sRGB.
    for (const Parts &parts : {profiled(bitmaps::profileEmbedded, QByteArray(600, '\x42')),
                               profiled(bitmaps::sRgbColourSpace, adobe)}) {
        const QByteArray bytes = bitmaps::assemble(parts);
        QTest::newRow(parts.colourSpace == bitmaps::sRgbColourSpace ? "profile of an sRGB bitmap, unused"
                                                                    : "profile that cannot be read")
            << bytes << expectedPicture(parts, bytes) << readBound(parts) << 0;
    }
    Parts pastEnd = profiled(bitmaps::profileEmbedded, adobe);
    // The header is written for a file that has the profile; chopping that many bytes then leaves
    // its offset and size pointing past the end. The pixels stay, so the picture is still
    // expected, with its stored colours.
    QByteArray cutProfile = bitmaps::assemble(pastEnd);
    cutProfile.chop(adobe.size());
    QTest::newRow("profile past the file's end") << cutProfile << expectedPicture(pastEnd, cutProfile)
                                                 << readBound(pastEnd) << 0;
    // A linked profile is a file name; that file is never read.
    const QString linkedFile = bitmaps::writeIn(m_dir, "linked.icc", adobe + QByteArray(1 << 20, '\0'));
    // The linked file is over a mebibyte, while the bound covers only this small bitmap and the
    // name in it; opening and reading the link would go far past the bound.
    const Parts linked = profiled(bitmaps::profileLinked, linkedFile.toLocal8Bit() + '\0');
    const QByteArray linkedBytes = bitmaps::assemble(linked);
    QTest::newRow("linked profile") << linkedBytes << expectedPicture(linked, linkedBytes) << readBound(linked)
                                    << 0;
}

// An uncompressed bitmap cut after `rowsKept` stored rows and `pixelsKept`
// pixels of the next, and its picture: what the file holds, the rest
// transparent. Given a `profile`, the bitmap holds it before its pixels,
// and the colours that it holds go through it.
static void addCut(const QByteArray &name, Parts parts, int rowsKept, int pixelsKept,
                   const QColorSpace &profile = QColorSpace())
{
    const QByteArray icc = profile.isValid() ? profile.iccProfile() : QByteArray();
    // Reserves room for the profile between the headers and the pixels. A profile behind the
    // pixels would be lost in the cut.
    parts.gap = int(icc.size());
    parts = withRows(parts);
    const int bits = parts.bitsPerPixel;
    const int stride = (parts.width * bits + 31) / 32 * 4;
    QByteArray bytes = bitmaps::assemble(parts);
    // pixelsKept x bits must be a multiple of 8 for the cut to fall between pixels: 24 pixels at 1
    // bit are 3 bytes, 10 at 4 bits are 5. For 30 pixels at 24 bits the stride is 92, so 13 rows
    // and 10 pixels keep 13 x 92 + 30 = 1226 bytes.
    bytes.truncate(bitmaps::pixelOffset(parts) + rowsKept * stride + pixelsKept * bits / 8);
    std::function<QRgb(QRgb)> converted;
    if (!icc.isEmpty()) {
        const int profileAt = bitmaps::pixelOffset(parts) - parts.gap;
        // Overwrites the gap in place, so no offset moves. The fields patched next exist in a
        // 124-byte header only; the profile's offset counts from the information header, which
        // begins at byte 14, hence the subtraction.
        bytes.replace(profileAt, int(icc.size()), icc);
        bitmaps::putLe32(bytes, 70, bitmaps::profileEmbedded);
        bitmaps::putLe32(bytes, 14 + 112, quint32(profileAt - 14));
        bitmaps::putLe32(bytes, 14 + 116, quint32(icc.size()));
        converted = [toSrgb = profile.transformationToColorSpace(QColorSpace::SRgb)](QRgb stored) {
            return toSrgb.map(stored);
        };
    }
    const auto colour = bitmaps::colourRule(bytes);
    const int rows = qAbs(parts.height);
    const QImage expected = picture(parts.width, parts.height, [&](int x, int y) {
        // The row's place in the file, which decides whether it survived the cut: in a bottom-up
        // bitmap of 20 rows, picture row 6 is stored row 13.
        const int stored = parts.height < 0 ? y : rows - 1 - y;
        // Missing pixels return before the conversion, so they stay zero even where a profile
        // would change black.
        if (stored > rowsKept || (stored == rowsKept && x >= pixelsKept))
            return QRgb(0);
        const QRgb inFile = colour(storedValue(bits, x, y));
        return converted ? converted(inFile) : inFile;
    });
    // readBound() takes off the gap, which here holds the profile that the reader needs, so its
    // size is added back.
    QTest::newRow(name.constData()) << bytes << expected << readBound(parts) + icc.size()
                                    << (icc.isEmpty() ? 0 : 1);
}

void tst_PictureReader::undefinedPixels_data()
{
    addPictureColumns();

    // Builds the stream by letting `codes` call the painter, so each row below reads as the list
    // of codes in the file, and its expected picture follows from the same calls.
    auto add = [](const QByteArray &name, int bits, int width, int height,
                  const std::function<void(RlePicture &)> &codes) {
        const Parts parts = streamParts(bits, width, height);
        RlePicture stream = rlePicture(parts);
        codes(stream);
        addStream(name, parts, stream);
    };
    add("RLE8, delta", 8, 40, 8, [](RlePicture &s) {
        // Paints columns 0 to 5 of the bottom row, then the delta moves to column 11 two rows up,
        // where 11 to 18 are painted; the run of 40 fills the row above that. The row in between
        // stays transparent.
        s.run(6, 1);
        s.delta(5, 2);
        s.run(8, 2);
        s.endOfLine();
        s.run(40, 3);
        s.endOfBitmap();
    });
    add("RLE8, ends of line early", 8, 40, 8, [](RlePicture &s) {
        s.run(5, 1);
        s.endOfLine();
        s.run(3, 2);
        s.endOfLine();
        s.literal({4, 5, 6, 7});
        s.endOfBitmap();
    });
    add("RLE8, end of bitmap early", 8, 40, 8, [](RlePicture &s) {
        s.run(40, 1);
        s.endOfLine();
        s.run(40, 2);
        s.endOfLine();
        s.endOfBitmap();
    });
    add("RLE8, codes after the end of bitmap", 8, 40, 8, [](RlePicture &s) {
        s.run(40, 1);
        s.endOfLine();
        s.endOfBitmap();
        s.run(40, 2);
        s.endOfLine();
        s.run(40, 3);
    });
    add("RLE8, stream cut without an end of bitmap", 8, 40, 8, [](RlePicture &s) {
        s.run(40, 1);
        s.endOfLine();
        s.literal({1, 2, 3, 4, 5, 6, 7});
        s.endOfLine();
        s.run(20, 9);
    });
    add("RLE8, delta past the top of the picture", 8, 40, 8, [](RlePicture &s) {
        s.run(4, 1);
        s.delta(0, 200);
        s.run(10, 2);
        s.endOfBitmap();
    });
    add("RLE8, delta past the row's end", 8, 40, 8, [](RlePicture &s) {
        s.run(4, 1);
        s.delta(250, 0);
        s.run(3, 2);
        s.endOfLine();
        s.run(5, 3);
        s.endOfBitmap();
    });
    add("RLE8, 450 x 300, deltas into the visible part", 8, 450, 300, [](RlePicture &s) {
        // Rows 100 to 249 from the bottom are written, which are picture rows 199 to 50. In them
        // columns 200 to 299 are skipped, so transparent areas lie above, below and in the middle
        // of the visible part.
        s.delta(0, 100);
        for (int i = 0; i < 150; ++i) {
            s.run(200, quint32(i));
            s.delta(100, 0);
            s.run(200, quint32(i + 1));
            s.endOfLine();
        }
        s.endOfBitmap();
    });
    add("RLE8, a stream that skips everything", 8, 30, 20, [](RlePicture &s) {
        s.delta(0, 200);
        s.endOfBitmap();
    });
    // An empty stream still gives a picture, fully transparent, whereas an uncompressed bitmap
    // without a visible row is reported as damaged.
    add("RLE8, no stream at all", 8, 30, 20, [](RlePicture &) {});
    add("RLE4, delta", 4, 40, 8, [](RlePicture &s) {
        s.run(7, 0x12);
        s.delta(5, 1);
        s.literal({1, 2, 3, 4, 5});
        s.endOfLine();
        s.run(9, 0x34);
        s.endOfBitmap();
    });
    add("RLE4, ends of line early", 4, 40, 8, [](RlePicture &s) {
        s.literal({9, 8, 7});
        s.endOfLine();
        s.run(3, 0x56);
        s.endOfBitmap();
    });
    add("RLE24, delta", 24, 40, 8, [](RlePicture &s) {
        s.run(6, 0x102030);
        s.delta(3, 1);
        s.literal({0xFF0000, 0x00FF00, 0x0000FF});
        s.endOfLine();
        s.run(2, 0x405060);
        s.endOfBitmap();
    });
    addFax("Huffman, rows missing at the end", 40, 10, {qRgb(200, 0, 0), qRgb(0, 0, 200)}, 4);

    // Of 20 bottom-up rows the 13 kept are picture rows 7 to 19, and row 6 keeps its first 10
    // pixels. The top-down bitmap after it loses the bottom of the picture instead.
    addCut("24 bits, cut in a visible row", bitmapParts(40, 30, 20, 24), 13, 10);
    addCut("24 bits, top-down, cut in a visible row", bitmapParts(40, 30, -20, 24), 13, 10);
    addCut("1 bit, cut in a visible row", bitmapParts(40, 50, 20, 1), 7, 24);
    addCut("4 bits, top-down, cut in a visible row", bitmapParts(40, 25, -9, 4), 4, 10);
    // The 150 rows kept are the lower half, picture rows 150 to 299, of which 150 to 240 fall
    // within the image area.
    addCut("8 bits, 450 x 300, cut in the visible rows", bitmapParts(40, 450, 300, 8), 150, 0);
    addCut("32 bits, top-down 500 x 300, cut after 100 rows", bitmapParts(40, 500, -300, 32), 100, 0);
    addCut("24 bits and an Adobe RGB profile, rows missing", bitmapParts(124, 30, 20, 24), 13, 10,
           QColorSpace(QColorSpace::AdobeRgb));
}

void tst_PictureReader::cutLargeBitmaps_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("shown");

    QTest::newRow("top-down, every visible row there") << -12000 << true;
    QTest::newRow("bottom-up, no visible row there") << 12000 << false;
}

// Releases the heap's free memory, so that a reading's peak memory counts
// every page it touches.
static void releaseFreedMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks back in a quarantine of its own.
    __sanitizer_purge_allocator();
#elif defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The QImage of a reference picture as a 24-bit bitmap's rows hold it.
static QImage gradient(int width, int height)
{
    // Three bytes a pixel and no alpha, so that a line can be written to a 24-bit file once red
    // and blue are swapped. The result read back has to be converted to this format before the
    // comparison.
    QImage reference(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reference.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256));
    return reference;
}

// A 12000 x 12000 bitmap cut after 5,000 rows, as a download stopped
// there: of its rows, only the visible ones are written.
void tst_PictureReader::cutLargeBitmaps()
{
    QFETCH(int, height);
    QFETCH(bool, shown);

    const int width = 12000;
    // 36,000 bytes, already a multiple of 4, so no padding is added; another width might need it.
    const qint64 rowSize = width * 3;
    const QImage reference = gradient(area.width(), area.height());
    const QString path = m_dir.filePath("cut.bmp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(bitmaps::header(0, width, height)) == 54);
    // Gives the file its full length of 180 million bytes and more without writing them: what is
    // not written below stays a hole that reads as zeros.
    QVERIFY(file.resize(54 + rowSize * 5000));
    const QImage bgr = reference.rgbSwapped();
    for (int y = 0; y < reference.height(); ++y) {
        // Bottom-up, the visible rows would be stored rows 11759 to 11999, far beyond the 5,000
        // kept, so nothing is written and the reader has to report damage.
        const qint64 row = height < 0 ? y : qAbs(height) - 1 - y;
        if (row < 5000) {
            QVERIFY(file.seek(54 + row * rowSize));
            file.write(reinterpret_cast<const char *>(bgr.constScanLine(y)), reference.width() * 3);
        }
    }
    file.close();

    releaseFreedMemory();
    const Reading reading = readVisible(path);
    QVERIFY2(reading.milliseconds < 100, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // The visible picture itself takes 401 x 241 x 4 bytes, about 378 KiB, so 2 MiB leaves room
    // for buffers but not for any large part of the file.
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    if (!shown) {
        QVERIFY(reading.image.isNull());
        QCOMPARE(reading.error, damaged);
        return;
    }
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    QCOMPARE(reading.image.convertToFormat(QImage::Format_RGB888), reference);
    // 54 + 241 x 1203 = 289,977 bytes. The bytes between two visible parts, 34,797 a row, are not
    // allowed for, so the reader has to seek over them.
    if (bytesRead() >= 0)
        QVERIFY2(reading.bytesRead <= 54 + reference.height() * reference.width() * 3,
                 qPrintable(QString("%1 bytes").arg(reading.bytesRead)));
}

void tst_PictureReader::embeddedStreamsBeforeAHole_data()
{
    QTest::addColumn<quint32>("compression");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("reason");

    const QImage small = picture(30, 20, [](int x, int y) { return qRgb(x * 8, y * 12, 90); });
    // An empty reason means that the picture must be read. The second row has no stream at all, so
    // a decoder finds only the zeros of the hole.
    QTest::newRow("PNG") << quint32(5) << bitmaps::encoded(small, "png") << QString();
    QTest::newRow("JPEG without a stream") << quint32(4) << QByteArray() << damaged;
}

// A stream whose size field is 0 runs to the file's end, here past a hole
// of a gigabyte: the toolkit reads it in place, as far as it needs.
void tst_PictureReader::embeddedStreamsBeforeAHole()
{
    QFETCH(quint32, compression);
    QFETCH(QByteArray, stream);
    QFETCH(QString, reason);

    Parts parts = bitmapParts(40, 30, 20, 0, compression);
    parts.pixels = stream;
    parts.imageSize = 0;
    const QString path = bitmaps::writeIn(m_dir, "hole.bmp", bitmaps::assemble(parts));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Extended after the bitmap is written, so the added gigabyte is a hole that takes neither
    // time to write nor memory to prepare.
    QVERIFY(file.resize(file.size() + (qint64(1) << 30)));
    file.close();

    releaseFreedMemory();
    const Reading reading = readVisible(path);
    QCOMPARE(reading.error, reason);
    QCOMPARE(reading.image.isNull(), !reason.isEmpty());
    QVERIFY2(reading.milliseconds < 1000, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // With the stream reaching to the file's end on paper, a reader that copied it into memory
    // first would need a gigabyte and fail here.
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
}

void tst_PictureReader::bigSparseBitmaps_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colours");
    QTest::addColumn<int>("gap");

    QTest::newRow("20000 x 20000") << 20000 << 20000 << 0 << 0;
    QTest::newRow("20000 x 20000, 300-colour table") << 20000 << 20000 << 300 << 0;
    // 180,000 bytes a row make 10.8 billion bytes, more than 32 bits can count, so offsets
    // computed in 32 bits would land on wrong rows.
    QTest::newRow("60000 x 60000") << 60000 << 60000 << 0 << 0;
    QTest::newRow("top-down 60000 x 60000") << 60000 << -60000 << 0 << 0;
    QTest::newRow("100000 x 3") << 100000 << 3 << 0 << 0;
    QTest::newRow("3 x 100000") << 3 << 100000 << 0 << 0;
    QTest::newRow("3000 x 2000, pixels 1 MiB past the headers") << 3000 << 2000 << 0 << (1 << 20);
    QTest::newRow("top-down 3000 x 2000, pixels 1 MiB past the palette") << 3000 << -2000 << 16 << (1 << 20);
}

// Bitmaps far too large to decode whole, of which only the visible rows are
// written: the rest of each, and any gap before the pixels, is a hole in
// the file.
void tst_PictureReader::bigSparseBitmaps()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colours);
    QFETCH(int, gap);

    const QImage reference = gradient(qMin(width, area.width()), qMin(qAbs(height), area.height()));
    const qint64 rowSize = (qint64(width) * 3 + 3) / 4 * 4;
    // A colour table, which the pixels at 24 bits do not use.
    QByteArray header = bitmaps::header(0, width, height) + QByteArray(colours * 4, '\x33');
    // The pixels start after the header, the colour table and the gap. Bytes 10 and 46 of the
    // file, the pixel offset and the colour count, are then overwritten to agree with that.
    const qint64 pixelOffset = header.size() + gap;
    bitmaps::putLe32(header, 10, quint32(pixelOffset));
    bitmaps::putLe32(header, 46, quint32(colours));
    const QString path = m_dir.filePath("sparse.bmp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(header) == header.size());
    QVERIFY(file.resize(pixelOffset + rowSize * qAbs(height)));
    const QImage bgr = reference.rgbSwapped();
    for (int y = 0; y < reference.height(); ++y) {
        const qint64 row = height < 0 ? y : qAbs(height) - 1 - y;
        QVERIFY(file.seek(pixelOffset + row * rowSize));
        // Writes the visible bytes of the line and leaves out the padding that QImage may add: 401
        // pixels are 1203 bytes, while its lines are aligned to 4.
        file.write(reinterpret_cast<const char *>(bgr.constScanLine(y)), reference.width() * 3);
    }
    file.close();

    releaseFreedMemory();
    const Reading reading = readVisible(path);
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    QCOMPARE(reading.image.convertToFormat(QImage::Format_RGB888), reference);
    QVERIFY2(reading.milliseconds < 100, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    // The visible bytes of the visible rows, and the bytes between the
    // visible parts of two rows where those are at most twice as many.
    const qint64 visibleBytes = reference.width() * 3;
    // Reading on between rows may be cheaper than seeking when little lies between them. For a
    // width of 3 the row has 12 bytes, 9 of them visible, so the bound is 54 + 241 x 9 + 240 x 3 =
    // 2943. For a width of 20000 the 58,797 bytes between exceed twice 1203 and none are allowed.
    const qint64 between = rowSize - visibleBytes <= 2 * visibleBytes ? rowSize - visibleBytes : 0;
    const qint64 bound = header.size() + reference.height() * visibleBytes + (reference.height() - 1) * between;
    if (bytesRead() >= 0)
        QVERIFY2(reading.bytesRead <= bound,
                 qPrintable(QString("%1 bytes, at most %2").arg(reading.bytesRead).arg(bound)));
}

// A stream of rows of `width` pixels: each a literal run of 5 pixels, runs
// of 255 pixels to the row's end and an end of line. The rows below the
// visible part are all the same.
static RlePicture wideRle(int bits, int width, int height)
{
    // Generic, so that the same codes can go to the bare encoder, which paints nothing, and to the
    // painter. At a width of 10000 the runs after the literal are 39 of 255 pixels and one of 50.
    auto writeRow = [width](auto &codes, int y) {
        codes.literal({quint32(y % 16), 1, 2, 3, 4});
        for (int x = 5, k = 0; x < width; x += 255, ++k)
            codes.run(qMin(255, width - x), quint32((y + k * 7) % 256));
    };
    bitmaps::RunLengths hiddenRow(bits);
    writeRow(hiddenRow, 0);
    RlePicture stream = rlePicture(streamParts(bits, width, height));
    // For a height of 10000 these are 9759 rows. They are encoded once and repeated, which saves
    // painting calls for pixels that would be dropped anyway; the 241 visible rows are written one
    // by one and differ from each other.
    const int hidden = qMax(0, height - area.height());
    stream.rowsBelow(hiddenRow.bytes(), hidden);
    for (int y = hidden; y < height; ++y) {
        writeRow(stream, y);
        stream.endOfLine();
    }
    stream.endOfBitmap();
    return stream;
}

// Huffman 1D rows of `width` pixels: white runs of 0 to 49 pixels, a black
// run of 30, then white to the row's end in runs of up to 1700 pixels
// parted by black runs of none; the picture they stand for in `expected`.
static QByteArray wideFax(const Parts &parts, QImage *expected)
{
    const auto colour = bitmaps::colourRule(bitmaps::assemble(parts));
    *expected = transparent(parts.width, parts.height);
    bitmaps::FaxRows rows;
    for (int stored = 0; stored < parts.height; ++stored) {
        const int white = stored % 50;
        QVector<int> runs{white, 30};
        // Runs alternate in colour, so two white runs need a black one of 0 pixels between them.
        // In the first row at a width of 40000, the 39,970 pixels after the black run become 23
        // runs of 1700 and one of 870.
        for (int x = white + 30; x < parts.width; x += 1700) {
            if (x > white + 30)
                runs << 0;
            runs << qMin(1700, parts.width - x);
        }
        rows.row(runs);
        const int y = parts.height - 1 - stored;
        if (y < expected->height()) {
            // Only the black run is checked for: whatever stands before or after it is white. The
            // test of y keeps the many rows below the image area out of the picture.
            for (int x = 0; x < expected->width(); ++x)
                expected->setPixel(x, y, colour(x >= white && x < white + 30 ? 1 : 0));
        }
    }
    rows.close();
    return rows.bytes();
}

// Writes the bitmap of a wide stream, RLE8 or RLE4 from wideRle() or
// Huffman from wideFax() at 1 bit; returns its size.
static qint64 writeWideStream(const QString &path, int bits, int width, int height,
                              QImage *expected = nullptr)
{
    Parts parts = streamParts(bits, width, height);
    QImage picture;
    if (bits == 1) {
        parts.pixels = wideFax(parts, &picture);
    } else {
        const RlePicture stream = wideRle(bits, width, height);
        parts.pixels = stream.stream();
        picture = stream.expected();
    }
    // Assembled after the pixels are set, for its size is what the callers compare readings with.
    // `expected` may be null, as in the timing test, which has no use for the picture.
    const QByteArray bytes = bitmaps::assemble(parts);
    if (!bitmaps::write(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    if (expected)
        *expected = picture;
    return bytes.size();
}

void tst_PictureReader::bigStreams_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");

    QTest::newRow("RLE8, 10000 x 10000") << 8 << 10000 << 10000;
    QTest::newRow("RLE8, 30000 x 20000") << 8 << 30000 << 20000;
    QTest::newRow("RLE4, 30000 x 20000") << 4 << 30000 << 20000;
    QTest::newRow("RLE8, 40000 x 30000") << 8 << 40000 << 30000;
    QTest::newRow("RLE4, 40000 x 30000") << 4 << 40000 << 30000;
    QTest::newRow("Huffman, 40000 x 20000") << 1 << 40000 << 20000;
}

// Streams whose pictures are far too large to decode whole: the visible
// part, in little memory, read once.
void tst_PictureReader::bigStreams()
{
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, height);

    QImage expected;
    const QString path = m_dir.filePath("stream.bmp");
    const qint64 fileSize = writeWideStream(path, bits, width, height, &expected);

    releaseFreedMemory();
    const Reading reading = readVisible(path);
    // Removed before the first check, as a failing QVERIFY2 leaves the function at once and would
    // keep the large file until the folder goes.
    QFile::remove(path);
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    const QString difference = bitmaps::firstDifference(reading.image, expected, 0);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // An RLE8 row of 30000 pixels takes 8 bytes of literal run, 118 runs of 2 bytes and an end of
    // line, 246 in all; 20,000 of them are about 4.9 million bytes. Holding such a stream in
    // memory would therefore break the limit.
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    QVERIFY2(reading.milliseconds < 5000, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // No more bytes than the file has, which rules out a first pass to find the rows and a second
    // one to decode them.
    if (bytesRead() >= 0)
        QVERIFY2(reading.bytesRead <= fileSize,
                 qPrintable(QString("%1 bytes read from %2").arg(reading.bytesRead).arg(fileSize)));
}

// The time a reading of the file takes, in nanoseconds; -1 when it shows
// no picture.
static qint64 readingTime(const QString &path)
{
    // Leaves out the memory and byte counts of readVisible(), which are of no use here. The clock
    // starts once the file is open and covers the construction of the reader and the reading.
    QFile file;
    if (!RegularFile::open(file, path, nullptr))
        return -1;
    QElapsedTimer clock;
    clock.start();
    PictureReader reader(file, area);
    return reader.read().isNull() ? -1 : clock.nsecsElapsed();
}

// A bottom-up stream holds the visible rows last: the reader goes through
// all of it, in a time that grows as its length does. The shortest of
// interleaved readings of a stream and of one 8 times as long.
void tst_PictureReader::streamTimeIsLinear()
{
    const QString shortPath = m_dir.filePath("short.bmp");
    const QString longPath = m_dir.filePath("long.bmp");
    const qint64 shortBytes = writeWideStream(shortPath, 8, 30000, 5000);
    const qint64 longBytes = writeWideStream(longPath, 8, 30000, 40000);
    // Starting from the largest value, qMin() keeps the shortest reading, the one least disturbed
    // by other work. A failed reading gives -1, which then stays the smallest and is caught by the
    // check after the loop.
    qint64 shortTime = std::numeric_limits<qint64>::max();
    qint64 longTime = shortTime;
    for (int i = 0; i < 3; ++i) {
        shortTime = qMin(shortTime, readingTime(shortPath));
        longTime = qMin(longTime, readingTime(longPath));
    }
    QFile::remove(shortPath);
    QFile::remove(longPath);
    QVERIFY(shortTime > 0 && longTime > 0);

    // Compared per byte, so the two lengths cancel out. With time growing as the square of the
    // length, the longer stream would cost about 8 times as much a byte; a factor of 3 tells that
    // apart from noise.
    const double shortPerByte = double(shortTime) / shortBytes;
    const double longPerByte = double(longTime) / longBytes;
    QVERIFY2(longPerByte <= 3 * shortPerByte,
             qPrintable(QString("%1 ns a byte over %2 bytes, %3 over %4")
                            .arg(longPerByte).arg(longBytes).arg(shortPerByte).arg(shortBytes)));
}

// A JPEG stream far larger than the image area, decoded to the visible
// part only: its pixels, in memory for the stream and little more.
void tst_PictureReader::bigEmbeddedJpeg()
{
    QByteArray jpeg;
    {
        // The block frees this image of 96 million bytes before the reading is measured; only the
        // encoded stream outlives it. The decoded reference below has a block for the same reason.
        QImage whole(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < whole.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(whole.scanLine(y));
            for (int x = 0; x < whole.width(); ++x)
                row[x] = qRgb(x % 256, y % 256, (x / 7 + y / 5) % 256);
        }
        jpeg = bitmaps::encoded(whole, "jpg", 90);
    }
    Parts parts = bitmapParts(40, 6000, 4000, 0, 4);
    parts.pixels = jpeg;
    const QString path = bitmaps::writeIn(m_dir, "jpeg.bmp", bitmaps::assemble(parts));
    QImage expected;
    {
        const QImage decoded = QImage::fromData(jpeg);
        // Cut out before the conversion, so only the visible pixels are converted.
        expected = decoded.copy(QRect(QPoint(0, 0), area)).convertToFormat(QImage::Format_ARGB32);
    }

    releaseFreedMemory();
    const Reading reading = readVisible(path);
    QVERIFY2(!reading.image.isNull(), qPrintable(reading.error));
    const QString difference = bitmaps::firstDifference(reading.image, expected, 2);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Decoded whole, the picture would take 94 MiB; the stream, which the
    // reader may hold, takes some 1.6 MiB.
    const qint64 boundKiB = jpeg.size() / 1024 + 2048;
    // The allowance grows with the stream, which may be held in memory, plus 2 MiB for the rest; a
    // decoder that kept the whole picture would need many times that.
    QVERIFY2(reading.peakGrowthKiB < boundKiB,
             qPrintable(QString("%1 KiB, at most %2 expected").arg(reading.peakGrowthKiB).arg(boundKiB)));
}

void tst_PictureReader::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Overwrites 4 bytes of a copy, so one valid bitmap serves for many rows. Offsets count from
    // the start of the file: 10 is the pixel offset, 14 the header size, 18 the width, 22 the
    // height, 28 the depth and 46 the colour count.
    auto with = [](QByteArray bytes, int offset, quint32 value) {
        bitmaps::putLe32(bytes, offset, value);
        return bytes;
    };
    const QByteArray rgb = bitmaps::crafted({500, 300, 24, 0, 40});
    const QByteArray pal8 = bitmaps::crafted({500, 300, 8, 0, 40});
    // 1,080 bytes of RLE8 that claim 16000 x 16000 pixels.
    QByteArray rle = with(with(bitmaps::crafted({16, 16, 8, 1, 40}), 18, 16000), 22, 16000);
    rle.resize(1080);

    QTest::newRow("small RLE8 file, 16000 x 16000") << rle;
    QTest::newRow("pixel data past the end") << with(rgb, 10, 0x7FFFFFF0);
    QTest::newRow("pixel data inside the header") << with(rgb, 10, 20);
    QTest::newRow("palette of 2^32 - 1 colours") << with(pal8, 46, 0xFFFFFFFF);
    QTest::newRow("width x bits past 32 bits") << with(rgb, 18, 0x7FFFFFFF);
    QTest::newRow("height -2^31") << with(rgb, 22, 0x80000000);
    QTest::newRow("height 2^31 - 1") << with(rgb, 22, 0x7FFFFFFF);
    QTest::newRow("2^31 - 1 x 2^31 - 1") << with(with(rgb, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF);
    QTest::newRow("width 0") << with(rgb, 18, 0);
    QTest::newRow("height 0") << with(rgb, 22, 0);
    QTest::newRow("negative width") << with(rgb, 18, quint32(-500));
    QTest::newRow("0 bits per pixel") << with(rgb, 28, 0);
    QTest::newRow("header size 2^32 - 1") << with(rgb, 14, 0xFFFFFFFF);
    // The bitmap is bottom-up, so the three rows stored last, which are cut off here, are the top
    // three of the picture.
    QTest::newRow("visible rows cut off") << rgb.left(rgb.size() - 3 * 1500);
    QTest::newRow("only the headers") << rgb.left(54);

    // Takes raw codes instead of a painter, as these streams break rules that the painter keeps.
    // No picture is expected of them, only the limits that hostileFiles() sets.
    auto stream = [](int bits, int width, int height, const QByteArray &codes) {
        Parts parts = streamParts(bits, width, height);
        parts.pixels = codes;
        return bitmaps::assemble(parts);
    };
    // The code announces 200 pixels and 10 bytes follow. The explicit length is needed because the
    // string begins with a zero byte, which would otherwise end it.
    QTest::newRow("RLE8, literal run past the stream's end")
        << stream(8, 100, 100, QByteArray("\0\xC8", 2) + QByteArray(10, '\5'));
    QTest::newRow("RLE4, literal run past the stream's end")
        << stream(4, 100, 100, QByteArray("\0\xC8", 2) + QByteArray(10, '\5'));
    QTest::newRow("RLE24, literal run past the stream's end")
        << stream(24, 100, 100, QByteArray("\0\x50", 2) + QByteArray(20, '\5'));
    // A run of 5 pixels whose colour has one byte of three.
    QTest::newRow("RLE24, run cut short") << stream(24, 100, 100, QByteArray("\5\x10", 2));
    QTest::newRow("RLE8, delta cut short") << stream(8, 100, 100, QByteArray("\0\2\5", 3));
    QTest::newRow("RLE8, runs far past the row's end") << stream(8, 100, 100, QByteArray(20000, '\xFF'));
    // Each code moves 255 columns and 255 rows, so the position ends 25.5 million rows up in a
    // picture of 40,000.
    QTest::newRow("RLE8, 100,000 deltas")
        << stream(8, 40000, 40000, QByteArray("\0\2\xFF\xFF", 4).repeated(100000));
    QTest::newRow("RLE8, 40000 x 40000 of ends of line")
        << stream(8, 40000, 40000, QByteArray(80000, '\0'));
    // The same 12 bytes are valid at each depth. At 8 bits they are runs of 16 and 2, an end of
    // line, runs of 16 and 3 and the end of bitmap; at 24 bits the three bytes after each 16 are
    // one colour, and the two closing codes fall in the same places.
    for (int bits : {8, 4, 24}) {
        QTest::newRow(("RLE" + QByteArray::number(bits) + ", a few bytes claiming 40000 x 40000").constData())
            << stream(bits, 40000, 40000, QByteArray("\x10\1\2\3\0\0\x10\2\3\4\0\1", 12));
    }
    bitmaps::FaxRows fewRows;
    fewRows.row({100, 50});
    fewRows.row({0, 1700, 60});
    QTest::newRow("Huffman, a few bytes claiming 40000 x 40000") << stream(1, 40000, 40000, fewRows.bytes());
    bitmaps::FaxRows longRows;
    // 90 pixels a row in a picture 50 wide: the reader has to cut the second run at the edge and
    // still find the start of the next row.
    for (int i = 0; i < 5; ++i)
        longRows.row({30, 30, 30});
    QTest::newRow("Huffman, rows longer than the picture") << stream(1, 50, 5, longRows.bytes());
    bitmaps::FaxRows endsOnly;
    for (int i = 0; i < 100; ++i)
        endsOnly.close();
    QTest::newRow("Huffman, ends of line only") << stream(1, 50, 5, endsOnly.bytes());
    QTest::newRow("Huffman, bytes of ones") << stream(1, 300, 300, QByteArray(500, '\xFF'));
    QByteArray noise;
    // Computed and not drawn from a random source, so a failure can be repeated with the same
    // bytes.
    for (int i = 0; i < 4000; ++i)
        noise.append(char(mixed(quint64(i), 3)));
    QTest::newRow("Huffman, noise") << stream(1, 300, 300, noise);
    QTest::newRow("RLE8, noise") << stream(8, 300, 300, noise);
    QTest::newRow("RLE4, noise") << stream(4, 300, 300, noise);
    QTest::newRow("RLE24, noise") << stream(24, 300, 300, noise);
}

// Whatever a header or a stream claims, the reader answers quickly, with a
// reason or with no more than the visible part, and the same every time.
void tst_PictureReader::hostileFiles()
{
    QFETCH(QByteArray, bytes);

    const QString path = bitmaps::writeIn(m_dir, "hostile.bmp", bytes);
    releaseFreedMemory();
    const Reading reading = readVisible(path);
    QVERIFY2(reading.milliseconds < 1000, qPrintable(QString("%1 ms").arg(reading.milliseconds)));
    // A null image and an error text must go together: neither a silent failure nor a picture with
    // an error is accepted.
    QCOMPARE(reading.image.isNull(), !reading.error.isEmpty());
    QVERIFY2(reading.peakGrowthKiB < 2048, qPrintable(QString("%1 KiB").arg(reading.peakGrowthKiB)));
    QVERIFY(reading.image.width() <= area.width() && reading.image.height() <= area.height());

    // As in checkPicture(), other bytes in freed memory would bring out pixels that were left
    // unset. Here it matters more, for no expected picture exists to reveal them.
    fillFreedMemory();
    const Reading again = readVisible(path);
    QCOMPARE(again.error, reading.error);
    const QString difference = bitmaps::firstDifference(again.image, reading.image, 0);
    QVERIFY2(difference.isEmpty(), qPrintable("second open: " + difference));
}

static quint32 crc32(const QByteArray &bytes)
{
    // The checksum that PNG chunks carry, computed bit by bit: it starts with all bits set and is
    // inverted at the end. Speed does not matter for the 17 bytes it is used on.
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        // Through uchar, since a plain char may be negative, and widening it would then flip the
        // upper 24 bits as well.
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// A PNG stream whose header claims the given size.
static QByteArray pngClaiming(int width, int height)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::red);
    QByteArray png = bitmaps::encoded(pixel, "png");
    // The header chunk: length, "IHDR", width and height big-endian, ..., CRC.
    qToBigEndian(quint32(width), png.data() + 16);
    qToBigEndian(quint32(height), png.data() + 20);
    // The checksum covers the chunk's type and its 13 bytes of data, bytes 12 to 28, and is stored
    // at 29. Left as it was, it would not match the new size, and the decoder could reject the
    // stream as corrupt before the size is looked at.
    const quint32 crc = qToBigEndian(crc32(png.mid(12, 17)));
    png.replace(29, 4, reinterpret_cast<const char *>(&crc), 4);
    return png;
}

// A JPEG stream whose frame header claims the given size.
static QByteArray jpegClaiming(int width, int height)
{
    QImage pixels(16, 16, QImage::Format_RGB32);
    pixels.fill(Qt::blue);
    QByteArray jpeg = bitmaps::encoded(pixels, "jpg");
    // After the marker come 2 bytes of length and 1 of precision, so the height is at 5 and the
    // width at 7, in that order and 16 bits each. Sizes claimed here must thus stay below 65536.
    const int frame = jpeg.indexOf("\xFF\xC0");
    if (frame < 0)
        qFatal("no baseline frame header in the toolkit's JPEG stream");
    qToBigEndian(quint16(height), jpeg.data() + frame + 5);
    qToBigEndian(quint16(width), jpeg.data() + frame + 7);
    return jpeg;
}

void tst_PictureReader::reasons_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    // Makes bitmaps that are complete in their stored rows even when depth and compression do not
    // fit together, so that the combination alone decides the reason.
    auto bitmap = [](int headerSize, int width, int height, int bits, quint32 compression) {
        return bitmaps::assemble(withRows(bitmapParts(headerSize, width, height, bits, compression)));
    };
    auto with = [](QByteArray bytes, int offset, quint32 value) {
        bitmaps::putLe32(bytes, offset, value);
        return bytes;
    };
    // The bitmap's own header says 30 x 20 whatever the stream claims. The messages expected for
    // streams that are too large name the size found in the stream.
    auto embedded = [](quint32 compression, const QByteArray &stream) {
        Parts parts = bitmapParts(40, 30, 20, 0, compression);
        parts.pixels = stream;
        return bitmaps::assemble(parts);
    };
    const QByteArray rgb = bitmap(40, 30, 20, 24, 0);

    QTest::newRow("text") << QByteArray(100, 'x') << unknownFormat;
    QTest::newRow("text that starts with BM") << QByteArray("BMW est une marque allemande de voitures.")
                                              << unknownFormat;
    QTest::newRow("header size 5") << with(rgb, 14, 5) << unknownFormat;
    QTest::newRow("header size 125") << with(rgb, 14, 125) << unknownFormat;

    // These sizes lie between the smallest and the largest header, 12 and 124, without being a
    // form that exists, and count as damage; 5 and 125 above lie outside and leave the format
    // unrecognised.
    QTest::newRow("header size 13") << with(rgb, 14, 13) << damaged;
    QTest::newRow("header size 66") << with(rgb, 14, 66) << damaged;
    QTest::newRow("header size 100") << with(rgb, 14, 100) << damaged;
    QTest::newRow("width 0") << with(rgb, 18, 0) << damaged;
    QTest::newRow("negative width") << with(rgb, 18, quint32(-30)) << damaged;
    QTest::newRow("height 0") << with(rgb, 22, 0) << damaged;
    QTest::newRow("height -2^31") << with(rgb, 22, 0x80000000) << damaged;
    // The file header ends at byte 14 and the information header at 54, so 10 and 40 fall inside
    // them. In the next row 12 bytes of masks follow, up to byte 66, and 60 falls inside those.
    QTest::newRow("pixel data inside the file header") << with(rgb, 10, 10) << damaged;
    QTest::newRow("pixel data inside the information header") << with(rgb, 10, 40) << damaged;
    QTest::newRow("pixel data inside the masks")
        << with(bitmap(40, 30, 20, 16, 3), 10, 60) << damaged;
    QTest::newRow("pixel data inside a 124-byte header") << with(bitmap(124, 30, 20, 24, 0), 10, 100)
                                                         << damaged;
    QTest::newRow("only the headers") << rgb.left(54) << damaged;
    QTest::newRow("pixel data past the end") << with(rgb, 10, 0x7FFFFFF0) << damaged;
    QByteArray belowTheVisible = bitmap(40, 30, 300, 24, 0);
    // Keeps 50 rows of 92 bytes. Stored bottom-up, they are picture rows 250 to 299, all below the
    // 241 that the image area shows.
    belowTheVisible.truncate(54 + 50 * 92);
    QTest::newRow("only rows below the visible ones") << belowTheVisible << damaged;
    QByteArray huge = bitmap(40, 16, 16, 24, 0);
    // The same size that is too large for a PNG further down, yet the reason here is damage:
    // uncompressed rows are not decoded whole, so the size is no obstacle and only the absent rows
    // count.
    bitmaps::putLe32(huge, 18, 8193);
    bitmaps::putLe32(huge, 22, 8192);
    QTest::newRow("8193 x 8192, 768 bytes of pixels") << huge << damaged;
    QTest::newRow("embedded JPEG that does not decode") << embedded(4, QByteArray(500, '\x11')) << damaged;
    QTest::newRow("embedded PNG that does not decode") << embedded(5, QByteArray(500, '\x11')) << damaged;
    QTest::newRow("RLE24 data in a Windows header, read as JPEG")
        << bitmap(40, 30, 20, 24, 4) << damaged;
    QByteArray headerOnlyPng = bitmaps::encoded(gradient(40, 30), "png");
    // 8 bytes of signature and the 25 of the header chunk: the size can be read, but no pixel
    // follows.
    headerOnlyPng.truncate(33);
    QTest::newRow("PNG stream cut after its header") << headerOnlyPng << damaged;

    // The depth field has 2 bytes, so putLe32() also writes the lower half of the compression
    // field. These values fit in 16 bits and leave 0 there, which keeps the bitmap uncompressed.
    for (int bits : {0, 3, 5, 12, 48, 30000})
        QTest::newRow(("uncompressed, " + QByteArray::number(bits) + " bits").constData())
            << with(rgb, 28, quint32(bits)) << unsupportedVariant;
    QTest::newRow("compression 7") << with(rgb, 30, 7) << unsupportedVariant;
    QTest::newRow("compression 2^32 - 1") << with(rgb, 30, 0xFFFFFFFF) << unsupportedVariant;
    QTest::newRow("bit fields, 24 bits") << bitmap(40, 30, 20, 24, 3) << unsupportedVariant;
    QTest::newRow("bit fields, 8 bits") << bitmap(40, 30, 20, 8, 3) << unsupportedVariant;
    QTest::newRow("alpha bit fields, 64 bits") << bitmap(40, 30, 20, 64, 6) << unsupportedVariant;
    QTest::newRow("RLE8, 4 bits") << bitmap(40, 30, 20, 4, 1) << unsupportedVariant;
    QTest::newRow("RLE4, 8 bits") << bitmap(40, 30, 20, 8, 2) << unsupportedVariant;
    QTest::newRow("RLE8, 24 bits") << bitmap(40, 30, 20, 24, 1) << unsupportedVariant;
    // The 64-byte header gives compression 3 and 4 another meaning than the rows above, so the
    // same numbers are tried again with depths that do not suit Huffman and RLE24.
    QTest::newRow("OS/2 2.x, Huffman, 8 bits") << bitmap(64, 30, 20, 8, 3) << unsupportedVariant;
    QTest::newRow("OS/2 2.x, RLE24, 8 bits") << bitmap(64, 30, 20, 8, 4) << unsupportedVariant;
    QTest::newRow("OS/2 2.x, compression 5") << bitmap(64, 30, 20, 24, 5) << unsupportedVariant;
    QTest::newRow("OS/2 2.x, compression 6") << bitmap(64, 30, 20, 32, 6) << unsupportedVariant;
    // Compressed rows are stored from the bottom only, so a negative height is refused for
    // run-length and Huffman streams, although the depth and compression are otherwise a valid
    // pair.
    QTest::newRow("RLE8, top-down") << bitmap(40, 30, -20, 8, 1) << unsupportedVariant;
    QTest::newRow("RLE4, top-down") << bitmap(40, 30, -20, 4, 2) << unsupportedVariant;
    QTest::newRow("RLE24, top-down") << bitmap(64, 30, -20, 24, 4) << unsupportedVariant;
    QTest::newRow("Huffman, top-down") << bitmap(64, 30, -20, 1, 3) << unsupportedVariant;

    // Pictures that the toolkit would decode whole.
    QTest::newRow("PNG of 20000 x 20000") << pngClaiming(20000, 20000) << tooLarge(20000, 20000);
    // At 4 bytes a pixel, 8192 x 8192 is exactly 256 MiB; one more column adds 32 KiB and crosses
    // the limit.
    QTest::newRow("PNG just over 256 MiB") << pngClaiming(8193, 8192) << tooLarge(8193, 8192);
    QTest::newRow("embedded PNG of 9000 x 8000")
        << embedded(5, pngClaiming(9000, 8000)) << tooLarge(9000, 8000);
    QTest::newRow("embedded JPEG of 9000 x 8000")
        << embedded(4, jpegClaiming(9000, 8000)) << tooLarge(9000, 8000);
}

// When nothing can be shown, the reader says why, in French.
void tst_PictureReader::reasons()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    const Reading reading = readVisible(bitmaps::writeIn(m_dir, "unreadable.bmp", bytes));
    // Checked before the text, so a reader that shows a picture where it should refuse fails on
    // this line and not with a confusing comparison of messages.
    QVERIFY(reading.image.isNull());
    QCOMPARE(reading.error, reason);
}

// Supplies main(), which runs the slots and returns the number of failures. The class is declared
// in a source file, so its moc output has to be included after it.
QTEST_MAIN(tst_PictureReader)
#include "tst_picturereader.moc"
