#ifndef PNGEXPORT_H
#define PNGEXPORT_H

#include <QCoreApplication>
#include <QString>

#include <functional>

// Writes the picture of a file as a PNG: the whole picture, or a thumbnail.
// The PNG is written beside its target and takes its place once complete,
// so that the target is never left half-written; the picture's own file is
// never replaced.
//
// The whole picture is read band of rows by band of rows, in memory bounded
// whatever its size: each pixel as the view shows it, in the bitmap's own
// colour space (an embedded profile as iCCP, sRGB as sRGB), with its
// resolution (pHYs), straight alpha where the bitmap has alpha, 16 bits a
// channel where it stores more than 8, and transparent pixels where the
// file defines none.
class PngExport
{
    Q_DECLARE_TR_FUNCTIONS(PngExport)

public:
    enum class Result { Written, Failed, Cancelled };
    // Asked after each band with the rows done and the rows in all; false
    // cancels the export.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    explicit PngExport(const QString &source);

    Result write(const QString &target, const Progress &progress = {});
    // A picture whose longer side is `size` pixels at most, scaled down
    // from the pixels that a view fitted to twice that size shows, in sRGB
    // as the view shows them; a smaller picture keeps its size.
    Result writeThumbnail(const QString &target, int size);

    // After a failure: the file at fault (the picture's, or the target) and
    // why, in French.
    QString failedFile() const { return m_failedFile; }
    QString errorString() const { return m_error; }
    // Whether the last write found pixels that the file does not define.
    bool hadUndefinedPixels() const { return m_undefined; }
    static QString undefinedNote();

private:
    Result fail(const QString &file, const QString &error);
    Result failToWrite(const QString &target, const QString &reason);
    static QString outOfMemory(qint64 rows, qint64 width);

    QString m_source;
    QString m_failedFile;
    QString m_error;
    bool m_undefined = false;
};

#endif // PNGEXPORT_H
