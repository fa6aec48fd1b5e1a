#include "picturecomparison.h"

#include "picturesource.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// The memory of a band of one picture's rows, at most.
const qint64 bandBytes = qint64(4) << 20;

} // namespace

PictureComparison::PictureComparison(const QString &fileA, const QString &fileB) :
    m_fileA(fileA),
    m_fileB(fileB)
{
}

bool PictureComparison::fail(const QString &file, const QString &error)
{
    m_failedFile = file;
    m_error = error;
    return false;
}

bool PictureComparison::compare()
{
    m_result = Result();
    PictureSource sourceA;
    PictureSource sourceB;
    QString error;
    if (!sourceA.open(m_fileA, &error))
        return fail(m_fileA, error);
    if (!sourceB.open(m_fileB, &error))
        return fail(m_fileB, error);
    m_result.sizeA = sourceA.size();
    m_result.sizeB = sourceB.size();

    const int width = std::min(m_result.sizeA.width(), m_result.sizeB.width());
    const int height = std::min(m_result.sizeA.height(), m_result.sizeB.height());
    m_result.comparedPixels = qint64(width) * height;
    QVector<qint64> columns(width);
    std::iota(columns.begin(), columns.end(), 0);
    const int bandRows = int(std::clamp<qint64>(bandBytes / (qint64(width) * 4), 1, height));
    QImage bandA;
    QImage bandB;
    for (qint64 first = 0; first < height; first += bandRows) {
        const int count = int(std::min<qint64>(bandRows, height - first));
        const SampleGrid grid = SampleGrid::band(columns, first, count);
        const auto readFailed = [&](const QString &file) {
            return fail(file, error.isEmpty()
                                  ? tr("Mémoire insuffisante pour lire %1 lignes de %2 pixels.").arg(count).arg(width)
                                  : error);
        };
        bandA = sourceA.read(grid, {}, &error, std::move(bandA)).colours;
        if (bandA.isNull())
            return readFailed(m_fileA);
        bandB = sourceB.read(grid, {}, &error, std::move(bandB)).colours;
        if (bandB.isNull())
            return readFailed(m_fileB);
        for (int y = 0; y < count; ++y) {
            const auto *pixelsA = reinterpret_cast<const QRgb *>(bandA.constScanLine(y));
            const auto *pixelsB = reinterpret_cast<const QRgb *>(bandB.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb a = pixelsA[x];
                const QRgb b = pixelsB[x];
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
                if (m_result.differentPixels++ == 0)
                    m_result.firstDifference = QPoint(x, int(first) + y);
            }
        }
    }
    return true;
}
