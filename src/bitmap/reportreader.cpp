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

} // namespace

bool ReportReader::read(QIODevice &file, HeaderReport *report, QString *error)
{
    HeaderReport r;
    if (const auto *named = qobject_cast<QFile *>(&file))
        r.fileName = QFileInfo(named->fileName()).fileName();
    HeaderFields fields(file, r);
    QString reason;
    if (!fields.read(&reason)) {
        if (error)
            *error = reason;
        return false;
    }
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

bool ReportReader::hasStream(const HeaderReport &report)
{
    return report.form != HeaderReport::Form::Unknown
           && isStream(codingOf(report.compression, isOs2(report.form)));
}

bool ReportReader::checkStream(QIODevice &file, HeaderReport &r, const std::function<bool()> &cancelled)
{
    const Coding coding = codingOf(r.compression, isOs2(r.form));
    const bool readable = r.form != HeaderReport::Form::Unknown && r.width > 0 && r.height != 0
                          && r.pixelOffset >= 0 && r.pixelOffset < r.fileSize
                          && depthAllowed(coding, r.bitsPerPixel);
    // Rows of indices are read only when the palette may be too short for them.
    const bool indices = coding == Coding::Rows && r.bitsPerPixel <= 8 && r.rowSize > 0
                         && r.rowSize <= rowSizeLimit && r.hasPalette && r.palette.present < r.palette.used;
    PixelDataWalk walk;
    if (readable && (coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24) && r.height > 0)
        walk = PixelDataWalk::runLengths(file, r, cancelled);
    else if (readable && coding == Coding::Huffman1D && r.height > 0)
        walk = PixelDataWalk::huffman(file, r, cancelled);
    else if (readable && indices)
        walk = PixelDataWalk::indices(file, r, cancelled);
    else {
        r.streamChecked = true;
        return true;
    }
    if (walk.cancelled)
        return false;
    r.streamChecked = true;

    const int offsetField = r.fieldIndex(QStringLiteral("bfOffBits"));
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
