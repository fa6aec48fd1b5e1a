#include "pngexport.h"

#include "picturereader.h"
#include "picturesource.h"
#include "pngencoder.h"
#include "regularfile.h"
#include "reportreader.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// The memory of a band of rows, at most: a few of them are held at once.
const qint64 bandBytes = qint64(4) << 20;

bool isSameFile(const QString &source, const QString &target)
{
    const QFileInfo targetInfo(target);
    return targetInfo.exists() && QFileInfo(source).canonicalFilePath() == targetInfo.canonicalFilePath();
}

// A bitmap's rendering intent (bV5Intent) as PNG's sRGB chunk says it.
int srgbIntentOf(quint32 intent)
{
    switch (intent) {
    case 1: // business: saturation
        return 2;
    case 2: // graphics: relative colorimetric
        return 1;
    case 8: // absolute colorimetric
        return 3;
    default: // images: perceptual
        return 0;
    }
}

// The resolution that a bitmap's headers state, and their colour space for
// the colours that the program reads itself.
void describe(const QString &path, const PictureSource &source, PngEncoder::Header *header)
{
    HeaderReport report;
    QString error;
    if (!ReportReader::read(path, &report, &error))
        return;
    const auto resolution = [&report](const char *name) -> qint64 {
        const int field = report.fieldIndex(QLatin1String(name));
        if (field < 0 || report.fields.at(field).value.isNull())
            return 0;
        const bool implausible = std::any_of(report.anomalies.cbegin(), report.anomalies.cend(),
                                             [field](const HeaderReport::Anomaly &a) { return a.field == field; });
        return implausible ? 0 : std::max<qint64>(0, report.fields.at(field).value.toLongLong());
    };
    header->pixelsPerMetreX = resolution("biXPelsPerMeter");
    header->pixelsPerMetreY = resolution("biYPelsPerMeter");
    if (!source.isBitmap())
        return;

    using Kind = HeaderReport::ColourSpace::Kind;
    const Kind kind = report.colourSpace.kind;
    if (source.colourSpace().isValid())
        header->iccProfile = source.colourSpace().iccProfile();
    else if (kind == Kind::Srgb || kind == Kind::WindowsDefault || source.format().bitsPerPixel == 64)
        header->srgbIntent = srgbIntentOf(report.colourSpace.intent);
}

// Whether a bitmap stored in rows holds every pixel: its last stored row's.
bool holdsEveryRow(const QString &path, const BitmapFormat &format)
{
    const qint64 rowSize = (format.width * format.bitsPerPixel + 31) / 32 * 4;
    const qint64 lastRowEnd = format.pixelOffset + (format.height - 1) * rowSize
                              + (format.width * format.bitsPerPixel + 7) / 8;
    return QFileInfo(path).size() >= lastRowEnd;
}

bool hasAlpha(const BitmapFormat &format)
{
    return format.bitsPerPixel == 64
           || ((format.bitsPerPixel == 16 || format.bitsPerPixel == 32) && format.masks[3] != 0);
}

bool anyUndefined(const QImage &rows)
{
    for (int y = 0; y < rows.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(rows.constScanLine(y));
        if (std::any_of(pixels, pixels + rows.width(), [](QRgb pixel) { return qAlpha(pixel) == 0; }))
            return true;
    }
    return false;
}

bool anyTranslucent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::any_of(pixels, pixels + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 255; }))
            return true;
    }
    return false;
}

// The rows of `opaque` halved into the first rows of `half`, each pixel the
// mean of a square of four. The toolkit's smooth scaling would start
// threads for this, which take longer to start than the sums.
void halve(const QImage &opaque, QImage *half)
{
    for (int y = 0; y < opaque.height() / 2; ++y) {
        const auto *upper = reinterpret_cast<const QRgb *>(opaque.constScanLine(2 * y));
        const auto *lower = reinterpret_cast<const QRgb *>(opaque.constScanLine(2 * y + 1));
        auto *pixels = reinterpret_cast<QRgb *>(half->scanLine(y));
        for (int x = 0; x < half->width(); ++x) {
            const QRgb square[] = {upper[2 * x], upper[2 * x + 1], lower[2 * x], lower[2 * x + 1]};
            const auto mean = [&square](int (*channel)(QRgb)) {
                return (channel(square[0]) + channel(square[1]) + channel(square[2]) + channel(square[3]) + 2) / 4;
            };
            pixels[x] = qRgb(mean(qRed), mean(qGreen), mean(qBlue));
        }
    }
}

enum class Halving { Written, NotOpaque, Failed };

// The thumbnail of an opaque picture sampled at twice its size, read a band
// of rows at a time, halved and written as it comes: fresh memory costs
// more than the reading and the writing, and the whole sample would take
// four times the thumbnail's. Stops at the first band that is translucent
// or cannot be read; Failed when the encoder fails.
Halving writeHalvedByBands(PictureSource &source, const SampleGrid &grid, PngEncoder &encoder)
{
    const int bandRows = 32;
    QImage band;
    QImage half(grid.columns.size() / 2, bandRows / 2, QImage::Format_RGB32);
    SampleGrid part;
    part.columns = grid.columns;
    QString error;
    for (int first = 0; first < grid.rows.size(); first += bandRows) {
        part.rows = grid.rows.mid(first, bandRows);
        band = source.read(part, {}, &error, std::move(band)).colours;
        if (band.isNull() || anyTranslucent(band))
            return Halving::NotOpaque;
        halve(band, &half);
        const QImage rows(half.constBits(), half.width(), band.height() / 2, half.bytesPerLine(), half.format());
        if (!encoder.write(rows))
            return Halving::Failed;
    }
    return Halving::Written;
}

} // namespace

PngExport::PngExport(const QString &source) :
    m_source(source)
{
}

QString PngExport::undefinedNote()
{
    return tr("Une partie de l'image n'est pas définie par le fichier : ses pixels sont transparents dans le PNG.");
}

QString PngExport::outOfMemory(qint64 rows, qint64 width)
{
    return tr("Mémoire insuffisante pour lire %1 lignes de %2 pixels.").arg(rows).arg(width);
}

PngExport::Result PngExport::failToWrite(const QString &target, const QString &reason)
{
    return fail(target, tr("ce fichier ne peut être écrit (%1).").arg(reason));
}

PngExport::Result PngExport::fail(const QString &file, const QString &error)
{
    m_failedFile = file;
    m_error = error;
    return Result::Failed;
}

PngExport::Result PngExport::write(const QString &target, const Progress &progress)
{
    m_undefined = false;
    PictureSource source;
    source.setStoredColours(true);
    QString error;
    if (!source.open(m_source, &error))
        return fail(m_source, error);
    if (isSameFile(m_source, target))
        return fail(target, tr("c'est le fichier de l'image elle-même, que Tavrel ne remplace jamais."));
    const auto ask = [&progress](qint64 done, qint64 total) { return !progress || progress(done, total); };

    PngEncoder::Header header;
    header.size = source.size();
    QImage whole;
    if (!source.isBitmap()) {
        // Decoded whole by the toolkit, within its size limit.
        QFile file;
        if (!RegularFile::open(file, m_source, &error))
            return fail(m_source, error);
        PictureReader reader(file, QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
        whole = reader.read();
        if (whole.isNull())
            return fail(m_source, reader.errorString());
        header.size = whole.size();
        header.depth = whole.depth() == 64 || whole.format() == QImage::Format_Grayscale16 ? 16 : 8;
        header.alpha = whole.hasAlphaChannel();
        whole.convertTo(header.depth == 16 ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
        // The stream's own colour space; the resolution of the bitmap
        // that holds it, if any.
        if (whole.colorSpace() == QColorSpace(QColorSpace::SRgb))
            header.srgbIntent = 0;
        else if (whole.colorSpace().isValid())
            header.iccProfile = whole.colorSpace().iccProfile();
        describe(m_source, source, &header);
    } else {
        const BitmapFormat &format = source.format();
        describe(m_source, source, &header);
        header.depth = source.storesWideChannels() ? 16 : 8;
        if (format.coding == BitmapFormat::Coding::Rows) {
            m_undefined = !holdsEveryRow(m_source, format);
        } else {
            // A stream may skip pixels anywhere: a first pass tells. Its
            // colours are opaque, so a transparent pixel is one it skips.
            QVector<qint64> columns(int(format.width));
            std::iota(columns.begin(), columns.end(), 0);
            const int bandRows = int(std::clamp<qint64>(bandBytes / (format.width * 4), 1, format.height));
            QImage memory;
            for (qint64 first = 0; first < format.height && !m_undefined; first += bandRows) {
                const int count = int(std::min<qint64>(bandRows, format.height - first));
                memory = source.read(SampleGrid::band(columns, first, count), {}, &error, std::move(memory)).colours;
                if (memory.isNull())
                    return fail(m_source, error.isEmpty() ? outOfMemory(count, format.width) : error);
                m_undefined = anyUndefined(memory);
                if (!ask(first + count, 2 * format.height))
                    return Result::Cancelled;
            }
        }
        header.alpha = hasAlpha(format) || m_undefined;
    }

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return failToWrite(target, file.errorString());
    PngEncoder encoder(file);
    if (!encoder.start(header))
        return failToWrite(target, encoder.errorString());

    const qint64 height = header.size.height();
    const qint64 width = header.size.width();
    const bool twoPasses = source.isBitmap() && source.format().coding != BitmapFormat::Coding::Rows;
    const qint64 total = twoPasses ? 2 * height : height;
    const int bandRows = int(std::clamp<qint64>(bandBytes / (width * header.depth / 2), 1, height));
    QVector<qint64> columns;
    if (whole.isNull()) {
        columns.resize(int(width));
        std::iota(columns.begin(), columns.end(), 0);
    }
    QImage band;
    for (qint64 first = 0; first < height; first += bandRows) {
        const int count = int(std::min<qint64>(bandRows, height - first));
        if (!whole.isNull())
            band = whole.copy(0, int(first), int(width), count);
        else if (header.depth == 16)
            band = source.readWide(first, count, &error);
        else
            band = source.read(SampleGrid::band(columns, first, count), {}, &error, std::move(band)).colours;
        if (band.isNull())
            return fail(m_source, error.isEmpty() ? outOfMemory(count, width) : error);
        if (!encoder.write(band))
            return failToWrite(target, encoder.errorString());
        if (!ask(total - height + first + count, total))
            return Result::Cancelled;
    }
    if (!encoder.finish())
        return failToWrite(target, encoder.errorString());
    if (!file.commit())
        return failToWrite(target, file.errorString());
    return Result::Written;
}

PngExport::Result PngExport::writeThumbnail(const QString &target, int size)
{
    m_undefined = false;
    PictureSource source;
    QString error;
    if (!source.open(m_source, &error))
        return fail(m_source, error);
    if (isSameFile(m_source, target))
        return fail(target, tr("c'est le fichier de l'image elle-même, que Tavrel ne remplace jamais."));

    const QSize full = source.size();
    const double scale = std::min(1.0, double(size) / std::max(full.width(), full.height()));
    const QSize thumbnail(std::max(1, int(std::lround(full.width() * scale))),
                          std::max(1, int(std::lround(full.height() * scale))));
    // The pixel under the centre of each sample, as a fitted view takes it.
    const auto samples = [](int length, int count) {
        QVector<qint64> at(count);
        for (int i = 0; i < count; ++i)
            at[i] = qint64((i + 0.5) * length / count);
        return at;
    };
    SampleGrid grid;
    grid.columns = samples(full.width(), std::min(full.width(), 2 * thumbnail.width()));
    grid.rows = samples(full.height(), std::min(full.height(), 2 * thumbnail.height()));

    PngEncoder::Header header;
    header.size = thumbnail;
    header.srgbIntent = 0;
    header.quick = true;
    // Written beside the target and put in its place, as an export is, but
    // without waiting for the disk to hold it: a file manager asks for
    // thumbnails by the hundred, and keeps them in a cache of its own.
    QString written;
    {
        QTemporaryFile file(target + QLatin1String(".XXXXXX"));
        if (!file.open())
            return failToWrite(target, file.errorString());
        if (QFileInfo::exists(target))
            file.setPermissions(QFile::permissions(target));

        // Stored rows only: a stream would be decoded again for each band.
        Halving halving = Halving::NotOpaque;
        if (grid.size() == 2 * thumbnail && source.isBitmap() && source.format().coding == BitmapFormat::Coding::Rows) {
            PngEncoder encoder(file);
            halving = encoder.start(header) ? writeHalvedByBands(source, grid, encoder) : Halving::Failed;
            if (halving == Halving::Failed || (halving == Halving::Written && !encoder.finish()))
                return failToWrite(target, encoder.errorString());
        }
        // Else read whole, where a failure is told.
        if (halving == Halving::NotOpaque) {
            QImage image = source.read(grid, {}, &error).colours;
            if (image.isNull())
                return fail(m_source, error.isEmpty() ? outOfMemory(grid.rows.size(), grid.columns.size()) : error);
            // An opaque picture scaled as such skips the premultiplied alpha
            // that the smooth scaling would otherwise go through and back.
            header.alpha = anyTranslucent(image);
            if (!header.alpha)
                image.reinterpretAsFormat(QImage::Format_RGB32);
            if (image.size() != thumbnail) {
                image = image.scaled(thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                if (header.alpha)
                    image.convertTo(QImage::Format_ARGB32);
            }
            if (!file.resize(0) || !file.seek(0))
                return failToWrite(target, file.errorString());
            PngEncoder encoder(file);
            if (!encoder.start(header) || !encoder.write(image) || !encoder.finish())
                return failToWrite(target, encoder.errorString());
        }
        if (!file.flush())
            return failToWrite(target, file.errorString());
        // Kept, and let go of with the object: until then the toolkit keeps
        // the file open, and Windows renames no open file.
        file.setAutoRemove(false);
        written = file.fileName();
    }
    QString reason;
    if (!RegularFile::replace(written, target, &reason)) {
        QFile::remove(written);
        return failToWrite(target, reason);
    }
    return Result::Written;
}
