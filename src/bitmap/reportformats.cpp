/*
 * Turns a HeaderReport that has already been filled into its two outputs, French text and a JSON
 * object, without touching the bitmap file. Both functions walk the same lists of ranges, fields,
 * masks, colours and anomalies, and share the helpers for raw bytes, colours and the colour space
 * phrase, so a change to a helper shows in both. The text joins facts into translated sentences,
 * while the JSON keeps plain numbers and fixed English keys. What either says of the pixel data
 * depends on whether ReportReader::checkStream() has run on the report beforehand.
 */
#include "reportformats.h"

#include "headerreport.h"
#include "headerterms.h"
#include "reportreader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>

using HeaderTerms::depthName;
using HeaderTerms::hex;

namespace {

// The palette's first colours in the text; the JSON holds them all.
const int coloursInText = 16;

// Gives these free functions the translation context that Q_DECLARE_TR_FUNCTIONS gives a class.
// The context must stay the same as in the QT_TRANSLATE_NOOP marks below, or the lookup misses and
// the source text comes back.
QString tr(const char *text)
{
    return QCoreApplication::translate("HeaderReport", text);
}

QString decimal(double value)
{
    return QString::number(value, 'f', 4).replace('.', ',');
}

// The mask drops the alpha byte, which would otherwise lead the number, and the zero padding keeps
// six digits: 0xFF00000A becomes "#00000a".
QString colourName(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Bytes keep their stored order, so a little-endian 40 in four bytes reads "28 00 00 00".
QString rawBytes(const QByteArray &raw)
{
    return QString::fromLatin1(raw.toHex(' ')).toUpper();
}

// These strings are values in the JSON, so renaming one changes the output for whatever parses it.
// With no default case, a compiler can warn when an enumerator is added and not handled here.
const char *formKey(HeaderReport::Form form)
{
    switch (form) {
    case HeaderReport::Form::Os2V1:
        return "os2-1";
    case HeaderReport::Form::Os2V2:
        return "os2-2";
    case HeaderReport::Form::Windows3:
        return "windows-3";
    case HeaderReport::Form::Windows3Masks52:
        return "windows-3-masks-52";
    case HeaderReport::Form::Windows3Masks56:
        return "windows-3-masks-56";
    case HeaderReport::Form::Windows4:
        return "windows-4";
    case HeaderReport::Form::Windows5:
        return "windows-5";
    case HeaderReport::Form::Unknown:
        break;
    }
    return "unknown";
}

// This array and the next are indexed by int(mask.channel), so their order must follow that enum.
const char *channelKeys[] = {"red", "green", "blue", "alpha"};
// QT_TRANSLATE_NOOP only marks the words for extraction. They are translated by tr() where they
// are used, since this array is initialised before a translator can be installed.
const char *channelNames[] = {QT_TRANSLATE_NOOP("HeaderReport", "rouge"), QT_TRANSLATE_NOOP("HeaderReport", "vert"),
                              QT_TRANSLATE_NOOP("HeaderReport", "bleu"), QT_TRANSLATE_NOOP("HeaderReport", "alpha")};

const char *colourSpaceKey(HeaderReport::ColourSpace::Kind kind)
{
    using Kind = HeaderReport::ColourSpace::Kind;
    switch (kind) {
    case Kind::None:
        return "none";
    case Kind::Calibrated:
        return "calibrated";
    case Kind::Srgb:
        return "srgb";
    case Kind::WindowsDefault:
        return "windows-default";
    case Kind::Embedded:
        return "embedded-profile";
    case Kind::Linked:
        return "linked-profile";
    case Kind::Unknown:
        break;
    }
    return "unknown";
}

// The colour space in one French phrase.
QString colourSpaceText(const HeaderReport::ColourSpace &space)
{
    using Kind = HeaderReport::ColourSpace::Kind;
    // Each recognised kind returns its own phrase; an unknown one leaves the switch and is
    // described by its raw type in hexadecimal.
    switch (space.kind) {
    case Kind::None:
        return tr("non indiqué (l'en-tête n'en a pas) : Tavrel affiche les couleurs telles quelles");
    case Kind::Srgb:
        return tr("sRGB");
    case Kind::WindowsDefault:
        return tr("espace par défaut de Windows");
    case Kind::Calibrated: {
        QStringList points;
        const char *names[] = {QT_TRANSLATE_NOOP("HeaderReport", "rouge"), QT_TRANSLATE_NOOP("HeaderReport", "vert"),
                               QT_TRANSLATE_NOOP("HeaderReport", "bleu")};
        for (size_t c = 0; c < 3; ++c) {
            // One entry for each primary, its endpoint in the order X, Y, Z. Passing the five
            // strings to a single arg() call replaces all the markers in one pass.
            points << tr("%1 X %2, Y %3, Z %4, gamma %5")
                          .arg(tr(names[c]), decimal(space.endpoints[c][0]), decimal(space.endpoints[c][1]),
                               decimal(space.endpoints[c][2]), decimal(space.gammas[c]));
        }
        return tr("calibré : %1").arg(points.join(QStringLiteral(" ; ")));
    }
    case Kind::Embedded:
        // The description comes from the file and may itself hold something like "%1". It is
        // inserted last, when no later arg() can mistake it for a marker.
        return tr("profil ICC incorporé de %1 octets à l'octet %2, %3")
            .arg(space.profileSize)
            .arg(space.profileOffset)
            .arg(space.profileDescription.isEmpty() ? tr("sans description lisible")
                                                    : tr("décrit « %1 »").arg(space.profileDescription));
    case Kind::Linked:
        return tr("profil ICC lié : « %1 », jamais ouvert").arg(space.linkedFileName);
    case Kind::Unknown:
        break;
    }
    return tr("type inconnu %1").arg(hex(space.type, 8));
}

QString pixelDataReadKey(HeaderReport::PixelDataRead read)
{
    switch (read) {
    case HeaderReport::PixelDataRead::Stream:
        return QStringLiteral("stream");
    case HeaderReport::PixelDataRead::Rows:
        return QStringLiteral("rows");
    case HeaderReport::PixelDataRead::None:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// Builds the report section by section, a blank line between them. Sections for masks and palette
// appear only when the report has them, while the colour space and the anomalies are always
// stated.
QString reportText(const HeaderReport &report)
{
    QString text;
    // Ends each line, the last included, so an empty string gives a blank line.
    auto line = [&](const QString &l) { text += l + QLatin1Char('\n'); };

    line(tr("Fichier : %1").arg(report.fileName));
    line(tr("Taille : %1 octets").arg(report.fileSize));
    line(tr("En-tête : %1").arg(report.formName));
    // Without a known form, the size, depth and compression are left out, but the ranges and
    // fields found are still listed below.
    if (report.form != HeaderReport::Form::Unknown) {
        // A negative height means rows stored from the top down. The text shows its absolute
        // value, so -480 reads 480; the JSON keeps the sign.
        line(tr("Image : %1 × %2 pixels, %3, compression %4 (%5)")
                 .arg(report.width)
                 .arg(qAbs(report.height))
                 .arg(depthName(report.bitsPerPixel))
                 .arg(report.compression)
                 .arg(report.compressionName));
        line(tr("Pixels : %1 octets attendus à partir de l'octet %2, %3 présents")
                 .arg(report.pixelDataImplied)
                 .arg(report.pixelOffset)
                 .arg(report.pixelDataPresent));
    }

    line(QString());
    line(tr("Structure du fichier :"));
    for (const HeaderReport::Range &range : report.ranges) {
        // Offset and length are right-aligned on ten characters to form columns. The name, which
        // has no fixed length, comes last.
        QString l = QStringLiteral("  %1 (%2)  %3 octets  %4")
                        .arg(range.offset, 10)
                        .arg(hex(range.offset, 8))
                        .arg(range.length, 10)
                        .arg(range.name);
        if (range.overlaps)
            l += tr(" ; chevauche ce qui précède");
        // A range may claim more bytes than the file holds: a length of 1000 with 600 present is
        // listed as 1000, followed by the 600 really there.
        if (range.present < range.length)
            l += tr(" ; dépasse la fin du fichier, %1 octets présents").arg(range.present);
        line(l);
    }

    line(QString());
    line(tr("Champs :"));
    for (const HeaderReport::Field &field : report.fields) {
        // The negative width left-aligns the raw bytes on 11 characters, exactly four bytes with
        // their spaces (4 × 2 + 3). Longer values are not cut; they push the rest of the line to
        // the right.
        QString l = QStringLiteral("  %1 (%2)  %3  %4 (%5) = %6")
                        .arg(field.offset, 4)
                        .arg(hex(field.offset, 2), 4)
                        .arg(rawBytes(field.raw), -11)
                        .arg(field.name, field.conventionalName, field.shownValue);
        if (!field.meaning.isEmpty())
            l += QStringLiteral(" : ") + field.meaning;
        line(l);
    }

    if (!report.masks.isEmpty()) {
        line(QString());
        line(tr("Masques :"));
        for (const HeaderReport::Mask &mask : report.masks) {
            QString l = QStringLiteral("  %1  %2  ")
                            .arg(tr(channelNames[int(mask.channel)]), -6)
                            .arg(hex(mask.mask, 8));
            // An empty mask has no meaningful lowest bit, so it gets its own words. A width of 8
            // and a lowest bit of 16 give "8 bits à partir du bit 16".
            l += mask.width == 0 ? tr("aucun bit")
                                 : tr("%1 bits à partir du bit %2").arg(mask.width).arg(mask.lowestBit);
            // A negative offset marks a mask that is not stored in the file; the JSON gives a null
            // offset for it.
            if (mask.offset < 0)
                l += tr(" (implicite)");
            if (mask.overlaps)
                l += tr(" ; chevauche un autre masque");
            if (mask.gaps)
                l += tr(" ; bits non contigus");
            if (mask.pastDepth)
                l += tr(" ; dépasse la profondeur");
            line(l);
        }
    }

    if (report.hasPalette) {
        const HeaderReport::Palette &palette = report.palette;
        line(QString());
        // Three counts that can differ: what the header declares, what fits before the pixels, and
        // what the depth can index. When the second is below the third, a pixel may name a colour
        // that does not exist.
        line(tr("Palette : %1 couleurs déclarées, %2 présentes avant les pixels, %3 indexables à %4 ; "
                "entrées de %5 octets à partir de l'octet %6")
                 .arg(palette.declared)
                 .arg(palette.present)
                 .arg(palette.used)
                 .arg(depthName(report.bitsPerPixel))
                 .arg(palette.entrySize)
                 .arg(palette.offset));
        QStringList colours;
        // The int cast gives std::min two arguments of the same type, which it needs where the
        // container's size is a wider integer.
        for (int i = 0; i < std::min(coloursInText, int(palette.colours.size())); ++i)
            colours << colourName(palette.colours.at(i));
        if (!colours.isEmpty()) {
            // With 256 colours, the first 16 are printed and the suffix announces 240 more. At 16
            // or fewer there is no suffix.
            line(QStringLiteral("  ") + colours.join(QLatin1Char(' '))
                 + (palette.colours.size() > coloursInText ? tr(" … (%1 de plus)").arg(palette.present - coloursInText)
                                                           : QString()));
        }
    }

    line(QString());
    line(tr("Espace de couleur : %1").arg(colourSpaceText(report.colourSpace)));

    line(QString());
    // This verdict covers only what has been read so far; the closing sentence below says when
    // pixel data could still add to it.
    if (report.anomalies.isEmpty()) {
        line(tr("Aucune anomalie."));
    } else {
        line(tr("Anomalies :"));
        for (const HeaderReport::Anomaly &anomaly : report.anomalies)
            line(QStringLiteral("  - [%1] %2").arg(anomaly.code, anomaly.sentence));
    }
    // The order of the tests matters: pixel data that was read is reported first, and only then is
    // a missing reading mentioned. The last case is for plain rows whose palette is too short,
    // such as 200 colours present for 256 indexable. When checkStream() found nothing it could
    // read, streamChecked is true and no sentence is added.
    if (report.pixelDataRead == HeaderReport::PixelDataRead::Stream)
        line(tr("Le flux compressé a été lu en entier pour ce qu'il est seul à dire."));
    else if (report.pixelDataRead == HeaderReport::PixelDataRead::Rows)
        line(tr("Les lignes de pixels ont été lues, la palette étant plus courte que la profondeur ne le permet."));
    else if (ReportReader::hasStream(report) && !report.streamChecked)
        line(tr("Le flux compressé n'a pas été lu : ses anomalies ne sont pas connues."));
    else if (!ReportReader::hasStream(report) && !report.streamChecked && report.hasPalette && report.palette.used > 0
             && report.palette.present < report.palette.used)
        line(tr("Les pixels n'ont pas été lus : un indice au-delà de la palette ne serait pas signalé."));
    return text;
}

// Keeps numbers as numbers and the height with its sign. QJsonObject sorts its keys, so the order
// in which they are written here does not set the order of the output.
QJsonObject reportJson(const HeaderReport &report)
{
    QJsonArray ranges;
    for (const HeaderReport::Range &range : report.ranges) {
        // "pastEnd" is derived by the same comparison as in the text, so the two outputs cannot
        // disagree on it.
        ranges.append(QJsonObject{{"kind", range.key},
                                  {"name", range.name},
                                  {"offset", range.offset},
                                  {"length", range.length},
                                  {"present", range.present},
                                  {"overlaps", range.overlaps},
                                  {"pastEnd", range.present < range.length}});
    }
    QJsonArray fields;
    for (const HeaderReport::Field &field : report.fields) {
        // "value" is for programs and "shownValue" for people; "name" is the conventional field
        // name, the one that anomalies refer to.
        fields.append(QJsonObject{{"offset", field.offset},
                                  {"size", field.size},
                                  {"raw", rawBytes(field.raw)},
                                  {"name", field.conventionalName},
                                  {"frenchName", field.name},
                                  {"value", QJsonValue::fromVariant(field.value)},
                                  {"shownValue", field.shownValue},
                                  {"meaning", field.meaning}});
    }
    QJsonArray masks;
    for (const HeaderReport::Mask &mask : report.masks) {
        // QJsonValue has no unsigned constructor, hence the qint64, in which a mask of 0xFF000000
        // stays the positive 4278190080. A default QJsonValue is null, which tells an implicit
        // mask from one stored at an offset.
        masks.append(QJsonObject{{"channel", channelKeys[int(mask.channel)]},
                                 {"mask", qint64(mask.mask)},
                                 {"offset", mask.offset < 0 ? QJsonValue() : QJsonValue(mask.offset)},
                                 {"lowestBit", mask.lowestBit},
                                 {"width", mask.width},
                                 {"overlaps", mask.overlaps},
                                 {"gaps", mask.gaps},
                                 {"pastDepth", mask.pastDepth}});
    }
    // Stays null when there is no palette, so the "palette" key is present in each report.
    QJsonValue palette;
    if (report.hasPalette) {
        QJsonArray colours;
        for (QRgb colour : report.palette.colours)
            colours.append(colourName(colour));
        palette = QJsonObject{{"offset", report.palette.offset},
                              {"entrySize", report.palette.entrySize},
                              {"declared", report.palette.declared},
                              {"present", report.palette.present},
                              {"used", report.palette.used},
                              {"colours", colours}};
    }
    const HeaderReport::ColourSpace &space = report.colourSpace;
    QJsonObject colourSpace{{"kind", colourSpaceKey(space.kind)}, {"description", colourSpaceText(space)}};
    // A header without a colour space yields only the kind and the description. The other kinds
    // all get type, endpoints and gammas, even where the description makes no use of them.
    if (space.kind != HeaderReport::ColourSpace::Kind::None) {
        colourSpace.insert("type", qint64(space.type));
        QJsonArray endpoints;
        for (const auto &point : space.endpoints)
            endpoints.append(QJsonArray{point[0], point[1], point[2]});
        colourSpace.insert("endpoints", endpoints);
        colourSpace.insert("gammas", QJsonArray{space.gammas[0], space.gammas[1], space.gammas[2]});
    }
    // The intent depends on the header's form, not on the kind of colour space.
    if (report.form == HeaderReport::Form::Windows5)
        colourSpace.insert("intent", qint64(space.intent));
    // Embedded and linked profiles both occupy a range of the file, so they share offset and size.
    // The keys that follow belong to one kind only: a linked profile has a file name but no
    // description or validity.
    if (space.kind == HeaderReport::ColourSpace::Kind::Embedded
        || space.kind == HeaderReport::ColourSpace::Kind::Linked) {
        colourSpace.insert("profileOffset", space.profileOffset);
        colourSpace.insert("profileSize", space.profileSize);
    }
    if (space.kind == HeaderReport::ColourSpace::Kind::Embedded) {
        colourSpace.insert("profileDescription", space.profileDescription);
        colourSpace.insert("profileValid", space.profileValid);
    }
    if (space.kind == HeaderReport::ColourSpace::Kind::Linked)
        colourSpace.insert("linkedFileName", space.linkedFileName);

    QJsonArray anomalies;
    for (const HeaderReport::Anomaly &anomaly : report.anomalies) {
        // anomaly.field is an index into report.fields, negative when no field is concerned. It
        // must stay valid, so fields must not be removed or reordered once anomalies have been
        // recorded.
        anomalies.append(QJsonObject{
            {"code", anomaly.code},
            {"message", anomaly.sentence},
            {"field", anomaly.field < 0 ? QJsonValue() : QJsonValue(report.fields.at(anomaly.field).conventionalName)}});
    }

    // All these keys are present whatever the bitmap; lists with nothing to hold come out as empty
    // arrays.
    return QJsonObject{{"file", report.fileName},
                       {"fileSize", report.fileSize},
                       {"headerSize", qint64(report.headerSize)},
                       {"headerForm", formKey(report.form)},
                       {"headerFormName", report.formName},
                       {"width", report.width},
                       {"height", report.height},
                       {"bitsPerPixel", report.bitsPerPixel},
                       {"compression", qint64(report.compression)},
                       {"compressionName", report.compressionName},
                       {"pixelOffset", report.pixelOffset},
                       {"pixelDataImplied", report.pixelDataImplied},
                       {"pixelDataPresent", report.pixelDataPresent},
                       {"ranges", ranges},
                       {"fields", fields},
                       {"masks", masks},
                       {"palette", palette},
                       {"colourSpace", colourSpace},
                       {"streamChecked", report.streamChecked},
                       {"pixelDataRead", pixelDataReadKey(report.pixelDataRead)},
                       {"anomalies", anomalies}};
}
