#ifndef PICTURECOMPARISON_H
#define PICTURECOMPARISON_H

#include <QCoreApplication>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class PictureSource;
QT_BEGIN_NAMESPACE
class QImage;
QT_END_NAMESPACE

// Compares what two files show, pixel by pixel, as the view shows them:
// each pixel's colour and alpha, a pixel that a file does not define being
// transparent (alpha 0). Only the common top-left part of two pictures of
// different sizes is compared. Both pictures are read band of rows by band
// of rows, in memory bounded whatever their size.
class PictureComparison
{
    Q_DECLARE_TR_FUNCTIONS(PictureComparison)

public:
    struct Result
    {
        QSize sizeA;
        QSize sizeB;
        qint64 comparedPixels = 0;
        qint64 differentPixels = 0;
        // The first differing pixel in reading order, if any.
        std::optional<QPoint> firstDifference;
        // The largest difference of each channel over the compared pixels,
        // those within the tolerance included.
        int maxRed = 0;
        int maxGreen = 0;
        int maxBlue = 0;
        int maxAlpha = 0;

        bool sizesAgree() const { return sizeA == sizeB; }
        bool identical() const { return sizesAgree() && differentPixels == 0; }
    };

    PictureComparison(const QString &fileA, const QString &fileB);

    // Pixels whose channels differ by at most `levels` count as the same.
    void setTolerance(int levels) { m_tolerance = levels; }
    // Asked once a band: a comparison that is no longer wanted stops, and
    // fails with no file named. An empty function never stops it.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Told after each band the rows compared so far, and all the rows.
    void setProgress(std::function<void(qint64 done, qint64 rows)> progress) { m_progress = std::move(progress); }

    // False when a file cannot be read: failedFile() and errorString() then
    // say which and why.
    bool compare();

    // The nearest differing pixel after `from` in reading order, or before
    // it; none when there is none, or when a file cannot be read or the
    // search is stopped (failedFile() then says which, or is empty). The
    // result of the last comparison stays as it was.
    enum class Direction { Forward, Backward };
    std::optional<QPoint> findDifference(const QPoint &from, Direction direction);

    const Result &result() const { return m_result; }
    QString failedFile() const { return m_failedFile; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &file, const QString &error);
    bool open(PictureSource &sourceA, PictureSource &sourceB);
    bool readBands(PictureSource &sourceA, PictureSource &sourceB, qint64 first, int count, int width,
                   QImage &bandA, QImage &bandB);
    bool stopped() const { return m_cancelled && m_cancelled(); }
    bool differs(QRgb a, QRgb b) const;

    QString m_fileA;
    QString m_fileB;
    int m_tolerance = 0;
    std::function<bool()> m_cancelled;
    std::function<void(qint64, qint64)> m_progress;
    Result m_result;
    QString m_failedFile;
    QString m_error;
};

#endif // PICTURECOMPARISON_H
