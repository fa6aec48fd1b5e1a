#ifndef PICTURECOMPARISON_H
#define PICTURECOMPARISON_H

#include <QCoreApplication>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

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

    // False when a file cannot be read: failedFile() and errorString() then
    // say which and why.
    bool compare();

    const Result &result() const { return m_result; }
    QString failedFile() const { return m_failedFile; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &file, const QString &error);

    QString m_fileA;
    QString m_fileB;
    int m_tolerance = 0;
    Result m_result;
    QString m_failedFile;
    QString m_error;
};

#endif // PICTURECOMPARISON_H
