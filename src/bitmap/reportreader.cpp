/*
 * Fills a HeaderReport in two steps that must run in order. read() gathers the header fields and
 * checks the layout on a local report, handed over only on success. checkStream() then takes that
 * report with the same file, walks the pixel data and appends what it finds. walkOf() alone
 * decides which walk applies, so readsPixelData() announces exactly what checkStream() will do.
 */
#include "reportreader.h"

#include "headerfields.h"
#include "headerterms.h"
#include "layoutchecks.h"
#include "pixeldatawalk.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

using namespace HeaderTerms;

namespace {

// Rows of palette indices are checked one piece of rows at a time, up to
// rows of this size.
const qint64 rowSizeLimit = 1 << 26;

// The ways to walk pixel data; RunLengths serves the 4, 8 and 24 bit codings alike.
enum class Walk { None, RunLengths, Huffman, Indices };

Walk walkOf(const HeaderReport &r)
{
    if (r.form == HeaderReport::Form::Unknown)
        return Walk::None;
    // The same compression number can mean different codings in OS/2 and Windows headers, so the
    // form has to be passed along.
    const Coding coding = codingOf(r.compression, isOs2(r.form));
    // An offset equal to the file size is refused too, since not one byte would be left to read.
    const bool readable = r.width > 0 && r.height != 0 && r.pixelOffset >= 0 && r.pixelOffset < r.fileSize
                          && depthAllowed(coding, r.bitsPerPixel);
    if (!readable)
        return Walk::None;
    // Streams are walked only for a positive height. A top-down one ends as None, although
    // hasStream() still says true for it.
    if ((coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24) && r.height > 0)
        return Walk::RunLengths;
    if (coding == Coding::Huffman1D && r.height > 0)
        return Walk::Huffman;
    // Rows of indices are read only when the palette may be too short for them.
    if (coding == Coding::Rows && r.bitsPerPixel <= 8 && r.rowSize > 0 && r.rowSize <= rowSizeLimit
        && r.hasPalette && r.palette.present < r.palette.used)
        return Walk::Indices;
    // Reached by rows that need no check: 8 bits with 256 colours present for 256 used, or 24
    // bits. With only 200 present, the test above chooses Indices. Rows beyond rowSizeLimit also
    // end here.
    return Walk::None;
}

} // namespace

bool ReportReader::read(QIODevice &file, HeaderReport *report, QString *error)
{
    HeaderReport r;
    // Only a QFile has a name to give; for another device the report's name is not set here.
    if (const auto *named = qobject_cast<QFile *>(&file))
        r.fileName = QFileInfo(named->fileName()).fileName();
    HeaderFields fields(file, r);
    QString reason;
    // On failure the caller's report is left untouched, and the reason is passed on only if a
    // pointer was given.
    if (!fields.read(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
    // Runs after the fields are read, because the checks work from them.
    LayoutChecks(file, r, fields).check();
    *report = r;
    return true;
}

bool ReportReader::read(const QString &path, HeaderReport *report, QString *error)
{
    QFile file;
    if (!RegularFile::open(file, path, error))
        return false;
    if (!read(file, report, error))
        return false;
    report->fileName = QFileInfo(path).fileName();
    return true;
}

// Looks at form and compression alone, so it may be true for a stream that walkOf() finds
// unreadable.
bool ReportReader::hasStream(const HeaderReport &report)
{
    return report.form != HeaderReport::Form::Unknown
           && isStream(codingOf(report.compression, isOs2(report.form)));
}

bool ReportReader::readsPixelData(const HeaderReport &report)
{
    return walkOf(report) != Walk::None;
}

// Meant to run once on a report, since each completed walk appends its anomalies again.
bool ReportReader::checkStream(QIODevice &file, HeaderReport &r, const std::function<bool()> &cancelled)
{
    PixelDataWalk walk;
    switch (walkOf(r)) {
    case Walk::RunLengths:
        walk = PixelDataWalk::runLengths(file, r, cancelled);
        break;
    case Walk::Huffman:
        walk = PixelDataWalk::huffman(file, r, cancelled);
        break;
    case Walk::Indices:
        walk = PixelDataWalk::indices(file, r, cancelled);
        break;
    case Walk::None:
        // Having nothing to read counts as checked. pixelDataRead is left alone, so the report
        // does not claim a reading.
        r.streamChecked = true;
        return true;
    }
    // Tested before the report is marked or given anomalies, so it remains unchecked and the walk
    // can be run again.
    if (walk.cancelled)
        return false;
    r.streamChecked = true;
    r.pixelDataRead = hasStream(r) ? HeaderReport::PixelDataRead::Stream : HeaderReport::PixelDataRead::Rows;

    const int offsetField = r.fieldIndex(QStringLiteral("bfOffBits"));
    // A stream that ends early also lacks its end code, so the two are exclusive and only the more
    // serious one is reported.
    if (walk.endedEarly) {
        r.anomalies << HeaderReport::Anomaly{QStringLiteral("stream-ends-early"),
                             tr("Le flux compressé s'arrête après %1 lignes sur %2, sans code de fin d'image : "
                                "Tavrel laisse transparents les pixels qu'il ne définit pas.")
                                 .arg(walk.rowsReached)
                                 .arg(qAbs(r.height)),
                             offsetField};
    } else if (!walk.endOfBitmap) {
        r.anomalies << HeaderReport::Anomaly{QStringLiteral("stream-no-end-of-bitmap"),
                             tr("Le flux compressé n'a pas de code de fin d'image : Tavrel s'arrête à la fin du "
                                "fichier."),
                             offsetField};
    }
    if (walk.drawsPast) {
        r.anomalies << HeaderReport::Anomaly{QStringLiteral("stream-draws-past-picture"),
                             tr("Le flux compressé dessine hors de l'image de %1 × %2 pixels, dès le code à "
                                "l'octet %3 : Tavrel ne garde que ce qui tombe dans l'image.")
                                 .arg(r.width)
                                 .arg(qAbs(r.height))
                                 .arg(walk.drawsPastOffset),
                             offsetField};
    }
    // Colours count only if both present and indexable: 300 present for 256 used gives 256.
    // Indices start at 0, so with 200 colours index 200 is already past the end, hence the >=
    // below.
    const qint64 colours = std::min(r.palette.present, r.palette.used);
    if (r.hasPalette && walk.highestIndex >= colours) {
        r.anomalies << HeaderReport::Anomaly{QStringLiteral("palette-short"),
                             tr("Des pixels ont l'indice %1 alors que la palette n'a que %2 couleurs : Tavrel "
                                "affiche en noir les pixels d'indice %2 ou plus.")
                                 .arg(walk.highestIndex)
                                 .arg(colours),
                             r.fieldIndex(QStringLiteral("biClrUsed"))};
    }
    return true;
}
