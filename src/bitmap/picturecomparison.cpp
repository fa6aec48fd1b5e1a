/*
 * Compares two pictures over their common top-left part, by reading the same band of rows from
 * each and going through the pixels in memory. A full comparison goes from top to bottom and
 * gathers counts and maxima; a search starts beside a given pixel, goes either way and stops at
 * the first difference. Both open the files afresh on each call and share the band reading, the
 * tolerance and the error state. Cancelling takes the same path as a failure, with no file and no
 * message.
 */
#include "picturecomparison.h"

#include "picturesource.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// The memory of a band of one picture's rows, at most.
const qint64 bandBytes = qint64(4) << 20;

// The rows of a band of the common part, `width` x `height`, of both pictures.
int bandRows(int width, int height)
{
    // 4 bytes a pixel: a width of 1000 gives 4194304 / 4000 = 1048 rows, or the height if that is
    // less. At least one row is returned, however wide the picture, so the loops advance.
    return int(std::clamp<qint64>(bandBytes / (qint64(std::max(width, 1)) * 4), 1, std::max(height, 1)));
}

} // namespace

PictureComparison::PictureComparison(const QString &fileA, const QString &fileB) :
    m_fileA(fileA),
    m_fileB(fileB)
{
}

// Returns false in every case, so that callers can record the failure and return in one statement.
bool PictureComparison::fail(const QString &file, const QString &error)
{
    m_failedFile = file;
    m_error = error;
    return false;
}

// Opens both files; the result of the last comparison stays as it was.
bool PictureComparison::open(PictureSource &sourceA, PictureSource &sourceB)
{
    m_failedFile.clear();
    m_error.clear();
    QString error;
    if (!sourceA.open(m_fileA, &error))
        return fail(m_fileA, error);
    if (!sourceB.open(m_fileB, &error))
        return fail(m_fileB, error);
    return true;
}

// The rows `first` to `first + count - 1` of the common part of both
// pictures, `width` pixels wide.
bool PictureComparison::readBands(PictureSource &sourceA, PictureSource &sourceB, qint64 first, int count, int width,
                                  QImage &bandA, QImage &bandB)
{
    // Columns 0 to `width` - 1, each once: the pixels are read at full size, without scaling.
    QVector<qint64> columns(width);
    std::iota(columns.begin(), columns.end(), 0);
    const SampleGrid grid = SampleGrid::band(columns, first, count);
    QString error;
    // Asked first, because a cancelled read also gives a null image and must not be blamed on a
    // file. A null image with no message is put down to a lack of memory.
    const auto readFailed = [&](const QString &file) {
        if (stopped())
            return fail(QString(), QString());
        return fail(file, error.isEmpty()
                              ? tr("Mémoire insuffisante pour lire %1 lignes de %2 pixels.").arg(count).arg(width)
                              : error);
    };
    // The previous band's image is handed over to the read and replaced by what it returns.
    bandA = sourceA.read(grid, m_cancelled, &error, std::move(bandA)).colours;
    if (bandA.isNull())
        return readFailed(m_fileA);
    bandB = sourceB.read(grid, m_cancelled, &error, std::move(bandB)).colours;
    if (bandB.isNull())
        return readFailed(m_fileB);
    return true;
}

// Each channel is judged alone: with a tolerance of 2, a pixel that is 2 off in all four channels
// still counts as the same.
bool PictureComparison::differs(QRgb a, QRgb b) const
{
    return std::abs(qRed(a) - qRed(b)) > m_tolerance || std::abs(qGreen(a) - qGreen(b)) > m_tolerance
           || std::abs(qBlue(a) - qBlue(b)) > m_tolerance || std::abs(qAlpha(a) - qAlpha(b)) > m_tolerance;
}

bool PictureComparison::compare()
{
    PictureSource sourceA;
    PictureSource sourceB;
    // Reset before the files are opened, so a failure leaves no trace of an earlier comparison.
    // One that fails midway leaves the counts reached so far.
    m_result = Result();
    if (!open(sourceA, sourceB))
        return false;

    m_result.sizeA = sourceA.size();
    m_result.sizeB = sourceB.size();
    const int width = std::min(m_result.sizeA.width(), m_result.sizeB.width());
    const int height = std::min(m_result.sizeA.height(), m_result.sizeB.height());
    m_result.comparedPixels = qint64(width) * height;
    const int rows = bandRows(width, height);
    QImage bandA;
    QImage bandB;
    // If either picture is empty the loop does not run or finds no pixels, and the comparison
    // succeeds with nothing compared.
    for (qint64 first = 0; first < height; first += rows) {
        if (stopped())
            return fail(QString(), QString());
        const int count = int(std::min<qint64>(rows, height - first));
        if (!readBands(sourceA, sourceB, first, count, width, bandA, bandB))
            return false;
        for (int y = 0; y < count; ++y) {
            const auto *pixelsA = reinterpret_cast<const QRgb *>(bandA.constScanLine(y));
            const auto *pixelsB = reinterpret_cast<const QRgb *>(bandB.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb a = pixelsA[x];
                const QRgb b = pixelsB[x];
                // Equal pixels change neither the counts nor the maxima, so they skip the work
                // below.
                if (a == b)
                    continue;
                const int red = std::abs(qRed(a) - qRed(b));
                const int green = std::abs(qGreen(a) - qGreen(b));
                const int blue = std::abs(qBlue(a) - qBlue(b));
                const int alpha = std::abs(qAlpha(a) - qAlpha(b));
                m_result.maxRed = std::max(m_result.maxRed, red);
                m_result.maxGreen = std::max(m_result.maxGreen, green);
                m_result.maxBlue = std::max(m_result.maxBlue, blue);
                m_result.maxAlpha = std::max(m_result.maxAlpha, alpha);
                if (std::max({red, green, blue, alpha}) <= m_tolerance)
                    continue;
                // Rows and columns are visited in reading order, so the first pixel counted is the
                // first difference. `y` is relative to the band.
                if (m_result.differentPixels++ == 0)
                    m_result.firstDifference = QPoint(x, int(first) + y);
            }
        }
        if (m_progress)
            m_progress(first + count, height);
    }
    return true;
}

// Reads bands moving away from `from`. The sizes are kept in local variables, which leaves the
// last result alone.
std::optional<QPoint> PictureComparison::findDifference(const QPoint &from, Direction direction)
{
    PictureSource sourceA;
    PictureSource sourceB;
    if (!open(sourceA, sourceB))
        return std::nullopt;

    const int width = std::min(sourceA.size().width(), sourceB.size().width());
    const int height = std::min(sourceA.size().height(), sourceB.size().height());
    const bool forward = direction == Direction::Forward;
    const qint64 total = qint64(width) * height;
    // Reading-order indices: the search starts next to `from`.
    const qint64 at = qint64(from.y()) * width + from.x();
    // `from` itself is excluded. At a width of 10, going forward from (9, 2), index 29, starts at
    // 30, which is (0, 3). A position before the picture is brought to its first pixel when going
    // forward, one after it to its last when going backward.
    const qint64 start = forward ? std::max<qint64>(at + 1, 0) : std::min(at - 1, total - 1);
    // Also catches an empty common part, so the division by `width` below is never by 0.
    if (start < 0 || start >= total)
        return std::nullopt;
    const int rows = bandRows(width, height);
    QImage bandA;
    QImage bandB;
    qint64 row = start / width;
    while (row >= 0 && row < height) {
        if (stopped())
            return std::nullopt;
        // `row` is the edge of the band nearest the start. Going backward from row 100 with 40
        // rows a band, the band is 61 to 100, and its rows and columns are visited in reverse.
        const qint64 first = forward ? row : std::max<qint64>(0, row - rows + 1);
        const qint64 last = forward ? std::min<qint64>(height - 1, row + rows - 1) : row;
        const int count = int(last - first + 1);
        if (!readBands(sourceA, sourceB, first, count, width, bandA, bandB))
            return std::nullopt;
        for (int i = 0; i < count; ++i) {
            const int y = forward ? i : count - 1 - i;
            const auto *pixelsA = reinterpret_cast<const QRgb *>(bandA.constScanLine(y));
            const auto *pixelsB = reinterpret_cast<const QRgb *>(bandB.constScanLine(y));
            const qint64 rowStart = (first + y) * width;
            for (int j = 0; j < width; ++j) {
                const int x = forward ? j : width - 1 - j;
                // Only excludes pixels in the row where the search starts; later rows lie wholly
                // on the searched side.
                const bool searched = forward ? rowStart + x >= start : rowStart + x <= start;
                if (searched && pixelsA[x] != pixelsB[x] && differs(pixelsA[x], pixelsB[x]))
                    return QPoint(x, int(first + y));
            }
        }
        row = forward ? last + 1 : first - 1;
    }
    return std::nullopt;
}
