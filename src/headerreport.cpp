#include "headerreport.h"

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

bool HeaderReport::read(QIODevice &file, HeaderReport *report, QString *error)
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

bool HeaderReport::read(const QString &path, HeaderReport *report, QString *error)
{
    QFile file;
    if (!RegularFile::open(file, path, error))
        return false;
    if (!read(file, report, error))
        return false;
    report->fileName = QFileInfo(path).fileName();
    return true;
}

int HeaderReport::fieldIndex(const QString &conventionalName) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).conventionalName == conventionalName)
            return i;
    }
    return -1;
}

bool HeaderReport::hasStream() const
{
    return form != Form::Unknown && isStream(codingOf(compression, isOs2(form)));
}

bool HeaderReport::checkStream(QIODevice &file, const std::function<bool()> &cancelled)
{
    const Coding coding = codingOf(compression, isOs2(form));
    const bool readable = form != Form::Unknown && width > 0 && height != 0
                          && pixelOffset >= 0 && pixelOffset < fileSize && depthAllowed(coding, bitsPerPixel);
    // Rows of indices are read only when the palette may be too short for them.
    const bool indices = coding == Coding::Rows && bitsPerPixel <= 8 && rowSize > 0 && rowSize <= rowSizeLimit
                         && hasPalette && palette.present < palette.used;
    PixelDataWalk walk;
    if (readable && (coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24) && height > 0)
        walk = PixelDataWalk::runLengths(file, *this, cancelled);
    else if (readable && coding == Coding::Huffman1D && height > 0)
        walk = PixelDataWalk::huffman(file, *this, cancelled);
    else if (readable && indices)
        walk = PixelDataWalk::indices(file, *this, cancelled);
    else {
        m_streamChecked = true;
        return true;
    }
    if (walk.cancelled)
        return false;
    m_streamChecked = true;

    const int offsetField = fieldIndex(QStringLiteral("bfOffBits"));
    if (walk.endedEarly) {
        anomalies << Anomaly{QStringLiteral("stream-ends-early"),
                             tr("Le flux compressé s'arrête après %1 lignes sur %2, sans code de fin d'image : "
                                "Tavrel laisse transparents les pixels qu'il ne définit pas.")
                                 .arg(walk.rowsReached)
                                 .arg(qAbs(height)),
                             offsetField};
    } else if (!walk.endOfBitmap) {
        anomalies << Anomaly{QStringLiteral("stream-no-end-of-bitmap"),
                             tr("Le flux compressé n'a pas de code de fin d'image : Tavrel s'arrête à la fin du "
                                "fichier."),
                             offsetField};
    }
    if (walk.drawsPast) {
        anomalies << Anomaly{QStringLiteral("stream-draws-past-picture"),
                             tr("Le flux compressé dessine hors de l'image de %1 × %2 pixels, dès le code à "
                                "l'octet %3 : Tavrel ne garde que ce qui tombe dans l'image.")
                                 .arg(width)
                                 .arg(qAbs(height))
                                 .arg(walk.drawsPastOffset),
                             offsetField};
    }
    const qint64 colours = std::min(palette.present, palette.used);
    if (hasPalette && walk.highestIndex >= colours) {
        anomalies << Anomaly{QStringLiteral("palette-short"),
                             tr("Des pixels ont l'indice %1 alors que la palette n'a que %2 couleurs : Tavrel "
                                "affiche en noir les pixels d'indice %2 ou plus.")
                                 .arg(walk.highestIndex)
                                 .arg(colours),
                             fieldIndex(QStringLiteral("biClrUsed"))};
    }
    return true;
}
