/*
 * Completes a header report whose fields are already read, by setting them against the file
 * itself. The checks run in a fixed order and share the report: each reads what the fields or an
 * earlier step stored there, then adds results and anomalies. The masks are worked out from the
 * report alone, while the palette and the profile are read from the file after a seek. The last
 * step lays every known range out in file order, using the palette found before it, and so reveals
 * overlaps, gaps and trailing bytes.
 */
#include "layoutchecks.h"

#include "headerfields.h"
#include "headerterms.h"
#include "iccdescription.h"

#include <QColorSpace>
#include <QIODevice>

#include <algorithm>

using namespace HeaderTerms;

namespace {

// A profile is read for its description up to this size, as the picture
// reader reads one for its colours.
const qint64 profileSizeLimit = 1 << 20;
// A linked profile's file name is read up to this length.
const qint64 linkedNameLimit = 4096;

using Form = HeaderReport::Form;
using Range = HeaderReport::Range;
using Mask = HeaderReport::Mask;
using ColourSpace = HeaderReport::ColourSpace;

} // namespace

// readPalette() must come before addRanges(), which takes the palette's offset, entry size and
// declared count from the report. The order also decides the order in which the anomalies are
// listed.
void LayoutChecks::check()
{
    checkMasks();
    readPalette();
    readProfile();
    checkPixelData();
    addRanges();
}

// Sets the flags of each mask, describes its bits in the meaning of its field and reports what is
// odd about it. One mask can give several anomalies.
void LayoutChecks::checkMasks()
{
    const int bits = r.bitsPerPixel;
    const char *channelNames[] = {QT_TR_NOOP("rouge"), QT_TR_NOOP("vert"), QT_TR_NOOP("bleu"), QT_TR_NOOP("alpha")};
    for (Mask &mask : r.masks) {
        mask.lowestBit = lowestBit(mask.mask);
        mask.width = bitCount(mask.mask);
        // Once the lowest set bit is shifted down to bit 0, adding 1 to an unbroken run clears all
        // of it: 0b111 & 0b1000 is 0. A gap stops the carry and leaves bits in common: 0b101 &
        // 0b110 is 0b100. The test for 0 comes first because an empty mask has no lowest bit to
        // shift by.
        mask.gaps = mask.mask != 0 && ((quint64(mask.mask) >> mask.lowestBit) & ((quint64(mask.mask) >> mask.lowestBit) + 1)) != 0;
        // At 16 bits a pixel, 0x1F0000 >> 16 leaves 0x1F, so the mask is past the depth. The
        // comparison with 32 comes first, as shifting a 32-bit value by 32 is undefined.
        mask.pastDepth = bits < 32 && (mask.mask >> bits) != 0;
        // Masks are told apart by channel, not by position, so a mask is not compared with itself.
        // Both masks of an overlapping pair get the flag.
        for (const Mask &other : r.masks)
            mask.overlaps = mask.overlaps || (other.channel != mask.channel && (other.mask & mask.mask) != 0);
        // A negative offset means that the mask has no place in the file: its flags are set above,
        // but there is no field to describe or blame.
        if (mask.offset < 0)
            continue;
        const auto found = std::find_if(r.fields.begin(), r.fields.end(),
                                        [&](const HeaderReport::Field &f) { return f.offset == mask.offset; });
        // -1 stands for no field, when none of the report's fields starts at the mask's offset.
        // The anomalies below are added all the same.
        const int field = found == r.fields.end() ? -1 : int(found - r.fields.begin());
        const QString hexMask = hex(mask.mask, 8);
        const QString channel = tr(channelNames[int(mask.channel)]);
        // The bits are added after any meaning the field already has. For 0x7E0 the text gives 6
        // bits, from bit 5 to bit 10.
        if (found != r.fields.end() && found->value.isValid()) {
            QString &meaning = found->meaning;
            const QString where = mask.mask == 0 ? tr("aucun bit")
                                                 : tr("%1 bits, du bit %2 au bit %3")
                                                       .arg(mask.width)
                                                       .arg(mask.lowestBit)
                                                       .arg(highestBit(mask.mask));
            meaning = meaning.isEmpty() ? where : meaning + QStringLiteral(" ; ") + where;
        }
        // An alpha mask of 0 is left out: it is not reported as an anomaly.
        if (mask.mask == 0 && mask.channel != Mask::Channel::Alpha) {
            addAnomaly(r, "mask-zero",
                       tr("Le masque %1 vaut 0 : Tavrel donne 0 à ce canal dans tous les pixels.").arg(channel),
                       field);
        }
        if (mask.overlaps) {
            addAnomaly(r, "masks-overlap",
                       tr("Le masque %1 (%2) a des bits en commun avec un autre masque : Tavrel lit chaque canal "
                          "avec son masque entier.")
                           .arg(channel, hexMask),
                       field);
        }
        if (mask.gaps) {
            addAnomaly(r, "mask-gaps",
                       tr("Le masque %1 (%2) n'a pas ses bits d'un seul tenant : Tavrel lit le canal comme un "
                          "nombre de tous ces bits.")
                           .arg(channel, hexMask),
                       field);
        }
        if (mask.pastDepth) {
            addAnomaly(r, "mask-past-depth",
                       tr("Le masque %1 (%2) dépasse les %3 bits d'un pixel : Tavrel n'en lit que les bits du pixel.")
                           .arg(channel, hexMask)
                           .arg(bits),
                       field);
        }
    }
}

// Works out where the palette lies, how many entries are declared, used and present, and reads the
// colours that are there. For a form, coding or depth with no palette to speak of, it returns
// before touching the report.
void LayoutChecks::readPalette()
{
    const Coding coding = m_fields.coding();
    if (r.form == Form::Unknown || coding == Coding::Jpeg || coding == Coding::Png || r.bitsPerPixel <= 0)
        return;
    const int bits = r.bitsPerPixel;
    HeaderReport::Palette &palette = r.palette;
    palette.offset = m_fields.headersEnd();
    palette.entrySize = r.form == Form::Os2V1 ? 3 : 4;
    // 4 bits a pixel can index 16 colours, 8 bits 256. Above 8 bits pixels are not indices, so
    // `used` is 0, and a palette exists only if the header declares a number of colours. A
    // declared count of 0 stands for `used`.
    palette.used = bits <= 8 ? qint64(1) << bits : 0;
    palette.declared = m_fields.coloursUsed() != 0 ? qint64(m_fields.coloursUsed()) : palette.used;
    if (palette.declared == 0)
        return;
    r.hasPalette = true;
    // The palette stops where the pixels start, or after its declared entries when the pixel
    // offset lies before it and so cannot bound it. In both cases it stops with the file.
    const qint64 end = std::min(r.pixelOffset >= palette.offset ? r.pixelOffset : palette.offset + palette.declared * palette.entrySize,
                                r.fileSize);
    // Only whole entries count: from 54 to 1000 at 4 bytes each, 946 / 4 gives 236. The lower
    // bound covers a file that ends before the palette, where the difference is negative.
    palette.present = std::clamp<qint64>((end - palette.offset) / palette.entrySize, 0, palette.declared);
    // Limits the colours kept in the report, not `present`, which still counts every entry in the
    // file.
    const qint64 count = std::min<qint64>(palette.present, HeaderReport::Palette::maxColours);
    if (count > 0 && m_file.seek(palette.offset)) {
        const QByteArray entries = m_file.read(count * palette.entrySize);
        const auto *bytes = reinterpret_cast<const uchar *>(entries.constData());
        // Goes by the bytes actually read, so a short read gives fewer colours and a partial last
        // entry is dropped. Entries are stored blue, green, red; the fourth byte of the longer
        // ones is ignored.
        for (int i = 0; i + palette.entrySize <= entries.size(); i += palette.entrySize)
            palette.colours << qRgb(bytes[i + 2], bytes[i + 1], bytes[i]);
    }

    const int coloursField = r.fieldIndex("biClrUsed");
    // With `used` at 0 there is no limit to exceed, so a palette above 8 bits is not reported
    // here, whatever its length.
    if (palette.used != 0 && palette.declared > palette.used) {
        addAnomaly(r, "palette-too-long",
                   tr("La palette déclare %1 couleurs (champ biClrUsed) alors qu'à %2, les pixels n'en indexent "
                      "que %3 : Tavrel n'en lit que les %3 premières.")
                       .arg(palette.declared)
                       .arg(depthName(bits))
                       .arg(palette.used),
                   coloursField);
    }
    // The end as declared, not as cut above: 256 entries of 4 bytes from 54 end at 1078, which
    // overlaps pixels that start at 1000. A pixel offset inside the headers is left to
    // checkPixelData().
    const qint64 declaredEnd = palette.offset + palette.declared * palette.entrySize;
    if (r.pixelOffset >= m_fields.headersEnd() && declaredEnd > r.pixelOffset) {
        addAnomaly(r, "palette-overlaps-pixels",
                   tr("La palette de %1 couleurs va jusqu'à l'octet %2, au-delà du début des pixels (champ "
                      "bfOffBits, %3) : Tavrel n'en lit que les %4 couleurs placées avant.")
                       .arg(palette.declared)
                       .arg(declaredEnd)
                       .arg(r.pixelOffset)
                       .arg(std::min(palette.declared, (r.pixelOffset - palette.offset) / palette.entrySize)),
                   "bfOffBits");
    }
}

// Handles only profiles stored in the file or named by it; other colour spaces have nothing to
// read. A profile out of bounds is reported, and then not read.
void LayoutChecks::readProfile()
{
    ColourSpace &space = r.colourSpace;
    if (space.kind != ColourSpace::Kind::Embedded && space.kind != ColourSpace::Kind::Linked)
        return;
    const int field = r.fieldIndex("bV5ProfileData");
    // The profile must have a size, start after the headers and end no later than the file. Ending
    // exactly at the file's last byte is accepted.
    const bool inFile = space.profileSize > 0 && space.profileOffset >= m_fields.headersEnd()
                        && space.profileOffset + space.profileSize <= r.fileSize;
    if (!inFile) {
        addAnomaly(r, "profile-out-of-file",
                   tr("Le profil (champs bV5ProfileData et bV5ProfileSize) occupe les octets %1 à %2, hors des "
                      "%3 octets du fichier ou dans ses en-têtes : Tavrel l'ignore et affiche les couleurs "
                      "telles quelles.")
                       .arg(space.profileOffset)
                       .arg(space.profileOffset + space.profileSize)
                       .arg(r.fileSize),
                   field);
    }
    if (space.kind == ColourSpace::Kind::Linked) {
        if (inFile && m_file.seek(space.profileOffset)) {
            const QByteArray name = m_file.read(std::min(space.profileSize, linkedNameLimit));
            // The name ends at its first zero byte, or with the bytes read if there is none.
            const QByteArray bytes = name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
            // Written in the writer's code page: UTF-8 when it reads as such,
            // else taken as Latin-1, which the Western code pages extend.
            space.linkedFileName = QString::fromUtf8(bytes);
            // Invalid UTF-8 is decoded to replacement characters. A lone 0xE9 before an ASCII
            // letter gives one, and becomes "é" when read again as Latin-1.
            if (space.linkedFileName.contains(QChar::ReplacementCharacter))
                space.linkedFileName = QString::fromLatin1(bytes);
        }
        // Added whether or not the name could be read, so a linked profile that is out of the file
        // gets two anomalies.
        addAnomaly(r, "linked-profile",
                   tr("Le profil de couleur est lié : le fichier nomme « %1 », que Tavrel n'ouvre pas ; il affiche "
                      "les couleurs telles quelles.")
                       .arg(space.linkedFileName),
                   field);
        return;
    }
    // A profile over the limit is not read at all, so its validity and description keep the values
    // they had. It is not reported as an anomaly.
    if (inFile && space.profileSize <= profileSizeLimit && m_file.seek(space.profileOffset)) {
        const QByteArray profile = m_file.read(space.profileSize);
        // The two results are independent: a profile that Qt refuses can still give a description.
        space.profileValid = QColorSpace::fromIccProfile(profile).isValid();
        space.profileDescription = iccDescription(profile);
    }
}

// Checks the start of the pixels first, then their amount. A start that is out of place ends the
// checks, since sizes counted from it would only repeat the same problem.
void LayoutChecks::checkPixelData()
{
    const qint64 headersEnd = m_fields.headersEnd();
    if (r.form == Form::Unknown)
        return;
    const int offsetField = r.fieldIndex("bfOffBits");
    if (r.pixelOffset < headersEnd) {
        addAnomaly(r, "pixel-offset-inside-headers",
                   tr("Le début des pixels (champ bfOffBits, %1) tombe dans les en-têtes, qui vont jusqu'à "
                      "l'octet %2 : Tavrel n'affiche pas l'image.")
                       .arg(r.pixelOffset)
                       .arg(headersEnd),
                   offsetField);
        return;
    }
    // Pixels may start exactly at the end of the file only when none are expected.
    if (r.pixelOffset > r.fileSize || (r.pixelOffset == r.fileSize && r.pixelDataImplied > 0)) {
        addAnomaly(r, "pixel-offset-past-end",
                   tr("Le début des pixels (champ bfOffBits, %1) est au-delà de la fin du fichier (%2 octets) : "
                      "Tavrel n'affiche pas l'image.")
                       .arg(r.pixelOffset)
                       .arg(r.fileSize),
                   offsetField);
        return;
    }
    const int sizeField = r.fieldIndex("biSizeImage");
    const bool rows = m_fields.coding() == Coding::Rows || m_fields.coding() == Coding::BitFields;
    const quint32 imageSize = m_fields.imageSize();
    // A size field of 0 is not compared. Only codings stored as plain rows are checked, because
    // their size follows from the row size and the height.
    if (rows && imageSize != 0 && imageSize != r.pixelDataImplied && r.rowSize > 0) {
        addAnomaly(r, "image-size-mismatch",
                   tr("La taille des pixels (champ biSizeImage) vaut %1 octets alors que les lignes en prennent %2 : "
                      "Tavrel s'en tient aux lignes.")
                       .arg(imageSize)
                       .arg(r.pixelDataImplied),
                   sizeField);
    }
    if (r.pixelDataPresent < r.pixelDataImplied) {
        if (rows && r.rowSize > 0) {
            // Whole rows only: 1000 bytes at 300 a row count as 3. The height may be negative, for
            // rows stored top to bottom, hence the absolute value.
            addAnomaly(r, "pixel-data-short",
                       tr("Les pixels s'arrêtent avec le fichier après %1 lignes entières sur %2 (%3 octets sur "
                          "%4) : Tavrel laisse transparentes les lignes absentes.")
                           .arg(r.pixelDataPresent / r.rowSize)
                           .arg(qAbs(r.height))
                           .arg(r.pixelDataPresent)
                           .arg(r.pixelDataImplied),
                       offsetField);
        } else {
            addAnomaly(r, "pixel-data-short",
                       tr("La taille des pixels (champ biSizeImage) annonce %1 octets, mais le fichier n'en contient "
                          "que %2 : Tavrel lit ce qui est là.")
                           .arg(r.pixelDataImplied)
                           .arg(r.pixelDataPresent),
                       sizeField);
        }
    }
}

// Collects the known ranges, sorts them, then goes through them once to fill the report, adding a
// gap wherever no range covers the bytes.
void LayoutChecks::addRanges()
{
    const Coding coding = m_fields.coding();
    const qint64 headerEnd = m_fields.headerEnd();
    const qint64 headersEnd = m_fields.headersEnd();
    QVector<Range> ranges;
    auto add = [&](Range::Kind kind, const char *key, const QString &name, qint64 offset, qint64 length) {
        Range range{kind, QString::fromLatin1(key), name, offset, length};
        // The part of the range inside the file: 50 bytes from 100 in a file of 120 have 20
        // present, and a range that starts past the end has none.
        range.present = std::clamp<qint64>(r.fileSize - offset, 0, length);
        ranges << range;
    };
    add(Range::Kind::FileHeader, "file-header", tr("En-tête du fichier"), 0, fileHeaderSize);
    add(Range::Kind::InfoHeader, "info-header", tr("En-tête d'informations %1").arg(r.formName), fileHeaderSize,
        r.headerSize);
    if (headersEnd > headerEnd)
        add(Range::Kind::Masks, "masks", tr("Masques"), headerEnd, headersEnd - headerEnd);
    if (r.form != Form::Unknown && r.hasPalette) {
        add(Range::Kind::Palette, "palette",
            tr("Palette (%1 × %2 octets)").arg(r.palette.declared).arg(r.palette.entrySize), r.palette.offset,
            r.palette.declared * r.palette.entrySize);
    }
    const QString pixelsName = coding == Coding::Jpeg  ? tr("Flux JPEG")
                               : coding == Coding::Png ? tr("Flux PNG")
                               : isStream(coding)      ? tr("Pixels (flux compressé)")
                                                       : tr("Pixels");
    // With an unknown form no size is implied, so the pixels are taken to run to the end of the
    // file. The length is 0 if they start past it.
    if (r.form == Form::Unknown) {
        add(Range::Kind::PixelData, "pixel-data", pixelsName, r.pixelOffset, std::max<qint64>(0, r.fileSize - r.pixelOffset));
    } else {
        add(Range::Kind::PixelData, "pixel-data", pixelsName, r.pixelOffset, r.pixelDataImplied);
    }
    const ColourSpace &space = r.colourSpace;
    if (space.kind == ColourSpace::Kind::Embedded)
        add(Range::Kind::Profile, "profile", tr("Profil ICC incorporé"), space.profileOffset, space.profileSize);
    else if (space.kind == ColourSpace::Kind::Linked)
        add(Range::Kind::LinkedProfileName, "linked-profile-name", tr("Nom du profil lié"), space.profileOffset,
            space.profileSize);
    // Ranges with the same offset stay in the order they were added: headers, masks, palette,
    // pixels, profile.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.offset < b.offset; });

    // The end of the furthest range so far. Palette bytes 54 to 1078 followed by 500 bytes of
    // pixels from 1000 mark the pixels as overlapping, and move it to 1500.
    qint64 end = 0;
    for (Range &range : ranges) {
        // A gap is cut at the end of the file: between 1078 and a range at 2000, in a file of 1500
        // bytes, it is 422 bytes long. Past the end of the file there are no bytes to call unused.
        if (range.offset > end && end < r.fileSize) {
            Range gap{Range::Kind::Gap, QStringLiteral("gap"), tr("Octets inutilisés"), end,
                      std::min(range.offset, r.fileSize) - end};
            gap.present = gap.length;
            r.ranges << gap;
        }
        range.overlaps = range.offset < end;
        r.ranges << range;
        // The maximum matters when a range lies wholly inside an earlier one: going back to its
        // end would invent a gap.
        end = std::max(end, range.offset + range.length);
    }
    if (end < r.fileSize) {
        Range after{Range::Kind::After, QStringLiteral("after-end"), tr("Octets après la fin"), end, r.fileSize - end};
        after.present = after.length;
        r.ranges << after;
        addAnomaly(r, "bytes-after-end",
                   tr("Le fichier compte %1 octets après la fin des pixels et des profils, à partir de l'octet %2 : "
                      "Tavrel les ignore.")
                       .arg(after.length)
                       .arg(end));
    }
}
