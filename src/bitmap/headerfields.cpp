/*
 * Decodes a bitmap's headers into a HeaderReport: fields with their raw bytes, value and meaning,
 * the pixel layout they imply, and anomalies for what is unusual. HeaderFields::read loads the
 * bytes into m_head, then runs addFileHeader, addInfoHeader and addMasks in that order, since each
 * uses what the earlier ones stored. These take numbers from value() and list fields through
 * addField, whose returned index ties an anomaly to its field. An odd or truncated header still
 * gives a report; reading fails only when the signature and header size can't be obtained.
 */
#include "headerfields.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>

using namespace HeaderTerms;

namespace {

// Past some 100,000 dots an inch, no device.
const qint64 pixelsPerMetreLimit = 3937008;

// Compared with the number at offset 70, which is read little-endian: 'sRGB' is 0x73524742 here
// but lies in the file as the bytes 42 47 52 73.
const quint32 calibratedRgb = 0;
const quint32 srgb = 0x73524742;           // 'sRGB'
const quint32 windowsColourSpace = 0x57696E20; // 'Win '
const quint32 profileLinked = 0x4C494E4B;  // 'LINK'
const quint32 profileEmbedded = 0x4D424544; // 'MBED'

using Form = HeaderReport::Form;
using Mask = HeaderReport::Mask;
using ColourSpace = HeaderReport::ColourSpace;

// Four characters, the most significant byte first, as colour space types are written.
QString fourCharacters(quint32 value)
{
    // Shifts of 24, 16, 8 and 0 take the bytes from the top down, so 0x73524742 gives "sRGB".
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((value >> shift) & 0xFF);
        // Bytes outside printable ASCII become dots. This holds whether char is signed or not: a
        // byte from 0x80 up is either negative or above 0x7E.
        text += c >= 0x20 && c < 0x7F ? QChar(c) : QChar('.');
    }
    return text;
}

QString decimal(double value, int precision)
{
    // QString::number writes a point whatever the locale; the French texts need a comma, so 96.012
    // at precision 1 gives "96,0".
    return QString::number(value, 'f', precision).replace('.', ',');
}

} // namespace

void addAnomaly(HeaderReport &report, const char *code, const QString &sentence, int field)
{
    report.anomalies << HeaderReport::Anomaly{QString::fromLatin1(code), sentence, field};
}

void addAnomaly(HeaderReport &report, const char *code, const QString &sentence, const char *field)
{
    // The name is looked up among the fields listed so far, so the field must be added before its
    // anomaly.
    addAnomaly(report, code, sentence, report.fieldIndex(QString::fromLatin1(field)));
}

// Returns false, with a sentence in *error, when there is no header to describe. Once the
// signature and the header size are read it returns true, and later problems, a truncated header
// included, are only anomalies in the report.
bool HeaderFields::read(QString *error)
{
    r.fileSize = m_file.size();
    if (!m_file.seek(0)) {
        *error = tr("La lecture a échoué : %1").arg(m_file.errorString());
        return false;
    }
    // The file header and the four bytes after it, which give the size of the information header
    // and so how much more to read.
    m_head = m_file.read(fileHeaderSize + 4);
    if (m_head.isEmpty()) {
        *error = r.fileSize == 0 ? tr("Le fichier est vide.") : tr("La lecture a échoué : %1").arg(m_file.errorString());
        return false;
    }
    // Tested before the length, so that a short file of another kind is told it is not a bitmap
    // rather than that it is truncated.
    if (!m_head.startsWith("BM")) {
        *error = tr("Ce n'est pas une image bitmap : le fichier ne commence pas par « BM ».");
        return false;
    }
    if (m_head.size() < fileHeaderSize + 4) {
        *error = tr("Il ne contient que %1 octets, alors qu'il en faut au moins %2 pour lire l'en-tête "
                    "du fichier et la taille de l'en-tête d'informations.")
                     .arg(m_head.size())
                     .arg(fileHeaderSize + 4);
        return false;
    }
    r.headerSize = qFromLittleEndian<quint32>(m_head.constData() + fileHeaderSize);
    r.form = formOf(r.headerSize);
    r.formName = formNameOf(r.form, r.headerSize);
    m_os2 = isOs2(r.form);
    // Added in 64 bits: a header size near 2^32 would wrap around in 32 bits and put the end
    // before the start.
    m_headerEnd = fileHeaderSize + qint64(r.headerSize);
    // The size field's four bytes are already in m_head, hence the 4 taken off. With an unknown
    // form the size is never used as a read length, so a huge value costs no memory.
    if (r.form != Form::Unknown)
        m_head += m_file.read(r.headerSize - 4);

    // The order matters: addFileHeader sets the pixel offset that addInfoHeader measures the pixel
    // data from, and addInfoHeader sets the depth and coding that addMasks chooses by.
    addFileHeader();
    addInfoHeader();
    addMasks();
    return true;
}

// Appends a field to the report and returns its index, or -1 when the header stops before it. A
// non-empty `text` replaces the number both as value and as shown value. Callers that index
// r.fields with the result must know that the field lies within the header.
int HeaderFields::addField(int offset, int size, bool isSigned, const char *conventional, const QString &name,
                           const QString &meaning, const QString &text)
{
    // Short OS/2 2.x headers stop after any field; only masks lie after a header.
    if (offset >= m_headerEnd && offset >= fileHeaderSize + 4 && offset < masksOffset)
        return -1;
    HeaderReport::Field field;
    field.offset = offset;
    field.size = size;
    // mid() gives fewer bytes than asked where m_head ends, so the length of raw tells whether the
    // field is complete.
    field.raw = m_head.mid(offset, size);
    field.name = name;
    field.conventionalName = QString::fromLatin1(conventional);
    field.meaning = meaning;
    if (field.raw.size() == size) {
        const qint64 v = value(offset, size, isSigned);
        field.value = text.isEmpty() ? QVariant(v) : QVariant(text);
        field.shownValue = text.isEmpty() ? QString::number(v) : text;
    } else if (offset < m_headerEnd && offset + size > m_headerEnd) {
        // The header, not the file, cuts the field. With a header that ends at byte 36, a
        // four-byte field at 34 has only two bytes of its own; it is listed as 0, as value() reads
        // it.
        field.value = 0;
        field.shownValue = QStringLiteral("0");
        field.meaning = tr("coupé par la fin de l'en-tête : lu comme 0");
    } else {
        // The value stays an invalid QVariant, which later code tests before it rewrites
        // shownValue, so that "(absent)" is kept.
        field.shownValue = tr("(absent)");
        field.meaning = tr("le fichier se termine avant ce champ");
    }
    r.fields << field;
    return r.fields.size() - 1;
}

// A field's value; fields that the file or a short header does not hold read as 0.
qint64 HeaderFields::value(int offset, int size, bool isSigned) const
{
    // A field that starts inside the header must also end inside it. Masks stored after the header
    // are bounded only by the bytes read.
    const qint64 end = offset < m_headerEnd ? std::min<qint64>(m_headerEnd, m_head.size()) : m_head.size();
    if (offset + size > end)
        return 0;
    const char *bytes = m_head.constData() + offset;
    // A size other than 2 is read as four bytes, so callers must pass 2 or 4.
    if (size == 2)
        return isSigned ? qint64(qFromLittleEndian<qint16>(bytes)) : qint64(qFromLittleEndian<quint16>(bytes));
    return isSigned ? qint64(qFromLittleEndian<qint32>(bytes)) : qint64(qFromLittleEndian<quint32>(bytes));
}

void HeaderFields::addFileHeader()
{
    addField(0, 2, false, "bfType", tr("Signature"), tr("« BM » : image bitmap Windows ou OS/2"),
             QString::fromLatin1(m_head.left(2)));

    // The size is compared with the real one and reported, but not used: later computations rely
    // on r.fileSize.
    const qint64 sizeField = value(2, 4, false);
    const int size = addField(2, 4, false, "bfSize", tr("Taille du fichier"),
                              sizeField == r.fileSize ? tr("égale à la taille du fichier")
                                                      : tr("le fichier fait %1 octets").arg(r.fileSize));
    if (sizeField != r.fileSize) {
        addAnomaly(r, "file-size-mismatch",
                   tr("Le champ bfSize annonce %1 octets alors que le fichier en fait %2 : Tavrel l'affiche "
                      "dans la barre d'état mais lit le fichier tel qu'il est.")
                       .arg(sizeField)
                       .arg(r.fileSize),
                   size);
    }
    for (const auto &[offset, name, label] : {std::make_tuple(6, "bfReserved1", tr("Réservé 1")),
                                              std::make_tuple(8, "bfReserved2", tr("Réservé 2"))}) {
        const int field = addField(offset, 2, false, name, label);
        if (value(offset, 2, false) != 0) {
            // Offsets 6 and 8 come before the information header, where addField does not return
            // -1, so the index can be used directly.
            r.fields[field].meaning = tr("devrait valoir 0");
            addAnomaly(r, "reserved-not-zero",
                       tr("Le champ réservé %1 vaut %2 au lieu de 0 : Tavrel l'ignore.")
                           .arg(QLatin1String(name))
                           .arg(value(offset, 2, false)),
                       field);
        }
    }
    // Kept as the file gives it, even past the end of the file; addInfoHeader clamps what it
    // derives from it.
    r.pixelOffset = value(10, 4, false);
    addField(10, 4, false, "bfOffBits", tr("Début des pixels"),
             tr("les pixels commencent à l'octet %1 (%2)").arg(r.pixelOffset).arg(hex(quint64(r.pixelOffset), 8)));
    // An unknown form gets the name biSize too, which is the name addInfoHeader looks up to attach
    // its unknown-header-size anomaly.
    addField(14, 4, false, r.form == Form::Os2V1 ? "bcSize" : "biSize", tr("Taille de l'en-tête"),
             tr("en-tête %1").arg(r.formName));
}

// Lists the information header's fields, then works out row size and pixel data length. A problem
// does not stop it, so one file can gather several anomalies; only an unknown form returns early,
// as the place of its fields can't be known.
void HeaderFields::addInfoHeader()
{
    if (r.form == Form::Unknown) {
        addAnomaly(r, "unknown-header-size",
                   tr("Le champ biSize vaut %1, taille qu'aucune forme d'en-tête n'a : Tavrel ne lit pas "
                      "le reste de l'en-tête et n'affiche pas l'image.")
                       .arg(r.headerSize),
                   "biSize");
        return;
    }
    // The work goes on after this: fields past the end are listed as absent and read as 0, which
    // can raise further anomalies, such as a width of 0.
    if (m_head.size() < m_headerEnd) {
        addAnomaly(r, "file-ends-in-headers",
                   tr("Le fichier se termine à l'octet %1, dans l'en-tête d'informations qui en compte %2 : "
                      "Tavrel n'affiche pas l'image.")
                       .arg(m_head.size())
                       .arg(r.headerSize),
                   "biSize");
    }

    qint64 heightField;
    int widthField, heightIndex, planesField, bitsField;
    // This form stores sizes as unsigned 16-bit numbers, so the height can't be negative and rows
    // are always bottom-up. Depth is at offset 24 here, against 28 in the other forms.
    if (r.form == Form::Os2V1) {
        r.width = value(18, 2, false);
        heightField = value(20, 2, false);
        widthField = addField(18, 2, false, "bcWidth", tr("Largeur"), tr("%1 pixels").arg(r.width));
        heightIndex = addField(20, 2, false, "bcHeight", tr("Hauteur"),
                               tr("%1 pixels, lignes rangées de bas en haut").arg(heightField));
        planesField = addField(22, 2, false, "bcPlanes", tr("Plans"));
        r.bitsPerPixel = int(value(24, 2, false));
        bitsField = addField(24, 2, false, "bcBitCount", tr("Bits par pixel"));
    } else {
        // Signed, since a negative height means rows stored from the top down. Held in 64 bits,
        // even -2147483648 can be negated for the text without overflow.
        r.width = value(18, 4, true);
        heightField = value(22, 4, true);
        widthField = addField(18, 4, true, "biWidth", tr("Largeur"), tr("%1 pixels").arg(r.width));
        heightIndex = addField(22, 4, true, "biHeight", tr("Hauteur"),
                               heightField < 0 ? tr("hauteur négative : %1 lignes rangées de haut en bas")
                                                     .arg(-heightField)
                                               : tr("%1 lignes rangées de bas en haut").arg(heightField));
        planesField = addField(26, 2, false, "biPlanes", tr("Plans"));
        r.bitsPerPixel = int(value(28, 2, false));
        bitsField = addField(28, 2, false, "biBitCount", tr("Bits par pixel"));
    }
    // The sign is kept, as it carries the row order; the count of rows is its absolute value.
    r.height = heightField;
    const int bits = r.bitsPerPixel;
    // Zero is tested first, or it would be taken for a palette depth. For 1 to 8 bits the palette
    // size is a power of two: 4 bits give 1 << 4 = 16 colours.
    r.fields[bitsField].meaning = bits == 0 ? tr("donnés par le flux JPEG ou PNG")
                                  : bits <= 8 ? tr("%1 : indices dans une palette de %2 couleurs")
                                                    .arg(depthName(bits))
                                                    .arg(qint64(1) << bits)
                                              : depthName(bits);
    if (r.width <= 0) {
        addAnomaly(r, "width-not-positive",
                   tr("La largeur (champ %1) vaut %2 : Tavrel n'affiche pas l'image.")
                       .arg(r.fields[widthField].conventionalName)
                       .arg(r.width),
                   widthField);
    }
    // Both heights are singled out because the sign test can't catch them: 0 has no rows, and the
    // 32-bit minimum has no positive counterpart in 32 bits.
    if (heightField == 0 || heightField == std::numeric_limits<qint32>::min()) {
        addAnomaly(r, heightField == 0 ? "height-zero" : "height-minimum",
                   (heightField == 0 ? tr("La hauteur (champ %1) vaut %2 : Tavrel n'affiche pas l'image.")
                                     : tr("La hauteur (champ %1) vaut %2, dont l'opposé ne tient pas sur 32 bits : "
                                          "Tavrel n'affiche pas l'image."))
                       .arg(r.fields[heightIndex].conventionalName)
                       .arg(heightField),
                   heightIndex);
    }
    const qint64 planes = value(r.form == Form::Os2V1 ? 22 : 26, 2, false);
    r.fields[planesField].meaning = planes == 1 ? tr("1 plan") : tr("devrait valoir 1");
    if (planes != 1) {
        addAnomaly(r, "planes-not-one",
                   tr("Le nombre de plans (champ %1) vaut %2 au lieu de 1 : Tavrel l'ignore.")
                       .arg(r.fields[planesField].conventionalName)
                       .arg(planes),
                   planesField);
    }

    // This form has no compression field. The name is that of value 0, and m_coding, m_imageSize
    // and m_coloursUsed keep the values they had.
    if (r.form == Form::Os2V1) {
        r.compressionName = compressionNameOf(0, true);
    } else {
        r.compression = quint32(value(30, 4, false));
        r.compressionName = compressionNameOf(r.compression, m_os2);
        const int compressionField = addField(30, 4, false, "biCompression", tr("Compression"), r.compressionName);
        m_imageSize = quint32(value(34, 4, false));
        addField(34, 4, false, "biSizeImage", tr("Taille des pixels"),
                 m_imageSize == 0 ? tr("non indiquée") : tr("%1 octets").arg(m_imageSize));
        for (const auto &[offset, name, label] :
             {std::make_tuple(38, "biXPelsPerMeter", tr("Résolution horizontale")),
              std::make_tuple(42, "biYPelsPerMeter", tr("Résolution verticale"))}) {
            // Read as signed, so that a value with its top bit set shows up as negative and is
            // reported below rather than as a huge density.
            const qint64 resolution = value(offset, 4, true);
            const int field = addField(offset, 4, true, name, label,
                                       tr("%1 pixels par mètre, soit %2 points par pouce")
                                           .arg(resolution)
                                           .arg(decimal(resolution * 0.0254, 1)));
            // An inch is 0.0254 metre: 3780 pixels per metre make 96.0 points per inch, and the
            // limit of 3937008 makes about 100000. Zero passes without an anomaly.
            if (resolution < 0 || resolution > pixelsPerMetreLimit) {
                addAnomaly(r, "resolution-implausible",
                           tr("La résolution %1 vaut %2 pixels par mètre (%3 points par pouce), ce qu'aucun "
                              "appareil n'a : Tavrel l'ignore.")
                               .arg(QLatin1String(name))
                               .arg(resolution)
                               .arg(decimal(resolution * 0.0254, 0)),
                           field);
            }
        }
        // Zero stands for the full palette of the depth up to 8 bits, 256 colours at 8 bits, and
        // for no palette above that.
        m_coloursUsed = quint32(value(46, 4, false));
        addField(46, 4, false, "biClrUsed", tr("Couleurs de la palette"),
                 m_coloursUsed != 0 ? tr("%1 couleurs").arg(m_coloursUsed)
                 : bits <= 8        ? tr("2^%1 = %2 couleurs").arg(bits).arg(qint64(1) << bits)
                                    : tr("pas de palette"));
        const qint64 important = value(50, 4, false);
        addField(50, 4, false, "biClrImportant", tr("Couleurs importantes"),
                 important == 0 ? tr("toutes") : tr("%1 couleurs").arg(important));

        // The same compression number can mean different codings in OS/2 and Windows headers, so
        // m_os2 must be set before this.
        m_coding = codingOf(r.compression, m_os2);
        if (m_coding == Coding::Unknown) {
            addAnomaly(r, "unknown-compression",
                       tr("La compression (champ biCompression) vaut %1, valeur inconnue pour un en-tête %2 : "
                          "Tavrel n'affiche pas l'image.")
                           .arg(r.compression)
                           .arg(r.formName),
                       compressionField);
        }
        // The minimum height is left out because it has already been reported as height-minimum.
        if (heightField < 0 && heightField != std::numeric_limits<qint32>::min() && isStream(m_coding)) {
            addAnomaly(r, "top-down-stream",
                       tr("La hauteur (champ biHeight) est négative, lignes de haut en bas, alors que la "
                          "compression %1 ne range les lignes que de bas en haut : Tavrel n'affiche pas l'image.")
                           .arg(r.compression),
                       heightIndex);
        }
    }
    // Done for all known forms, so m_coding must be settled by now; the 16-bit header reaches this
    // with the coding it started with.
    if (!depthAllowed(m_coding, bits)) {
        addAnomaly(r, "depth-not-allowed",
                   tr("La profondeur de %1 (champ %2) ne va pas avec la compression « %3 » : Tavrel "
                      "n'affiche pas l'image.")
                       .arg(depthName(bits), r.fields[bitsField].conventionalName, r.compressionName),
                   bitsField);
    }

    // Masks that are part of the header itself. Three of them end a 52-byte header at byte 14 + 52
    // = 66; the 56-byte form has room for a fourth at 66.
    if (r.form == Form::Windows3Masks52 || r.form == Form::Windows3Masks56) {
        addField(54, 4, false, "biRedMask", tr("Masque rouge"));
        addField(58, 4, false, "biGreenMask", tr("Masque vert"));
        addField(62, 4, false, "biBlueMask", tr("Masque bleu"));
        if (r.form == Form::Windows3Masks56)
            addField(66, 4, false, "biAlphaMask", tr("Masque alpha"));
    } else if (r.form == Form::Windows4) {
        addColourSpaceFields("bV4");
    } else if (r.form == Form::Windows5) {
        addColourSpaceFields("bV5");
    } else if (r.form == Form::Os2V2) {
        addOs2V2Fields();
    }

    // Stored rows have a computable length; other codings depend on the size field or on the end
    // of the file.
    if (m_coding == Coding::Rows || m_coding == Coding::BitFields) {
        // Rows are padded to a multiple of four bytes. For 127 pixels of 24 bits: 3048 + 31 =
        // 3079, divided by 32 gives 96, times 4 gives 384 bytes for 381 of pixels.
        r.rowSize = (r.width * bits + 31) / 32 * 4;
        // Rows longer than any file can hold stop at that length, so that
        // offsets past them still count.
        const qint64 longest = qint64(1) << 62;
        // A negative width gives a negative row size; taken as 0, it implies no pixel data.
        const qint64 rowSize = std::max<qint64>(0, r.rowSize);
        const qint64 rows = qAbs(r.height);
        // The division tests for overflow before multiplying: rows of about 2^33 bytes times 2^31
        // rows would not fit in 64 bits. A zero row size is checked first, to avoid dividing by
        // it.
        r.pixelDataImplied = rowSize != 0 && rows > longest / rowSize ? longest : rowSize * rows;
    } else {
        // Without a stated size, the stream is taken to run to the end of the file; an offset past
        // the end leaves 0.
        const qint64 available = std::max<qint64>(0, r.fileSize - r.pixelOffset);
        r.pixelDataImplied = m_imageSize != 0 ? m_imageSize : available;
    }
    // What the file really holds of the implied data. In a file of 1000 bytes with pixels at 54
    // and 1200 implied, 946 are present; with pixels at 1200, none.
    r.pixelDataPresent = std::clamp<qint64>(r.fileSize - r.pixelOffset, 0, r.pixelDataImplied);
}

void HeaderFields::addOs2V2Fields()
{
    // A short OS/2 2.x header stops after any field.
    struct Os2Field
    {
        // Offsets count from the start of the file, not of the header. The table must stay in
        // rising order, because the loop stops at the first field that does not fit.
        int offset;
        int size;
        const char *name;
        QString label;
    };
    const Os2Field os2Fields[] = {
        {54, 2, "usUnits", tr("Unité de résolution")},
        {56, 2, "usReserved", tr("Réservé")},
        {58, 2, "usRecording", tr("Ordre des lignes")},
        {60, 2, "usRendering", tr("Tramage")},
        {62, 4, "cSize1", tr("Paramètre de tramage 1")},
        {66, 4, "cSize2", tr("Paramètre de tramage 2")},
        {70, 4, "ulColorEncoding", tr("Codage des couleurs")},
        {74, 4, "ulIdentifier", tr("Identifiant")},
    };
    for (const Os2Field &f : os2Fields) {
        // Only whole fields are listed. A 64-byte header ends at 78 and holds all of them; a
        // 48-byte one ends at 62, so usRendering at 60 is the last. Past this test, addField's
        // index is valid.
        if (f.offset + f.size > m_headerEnd)
            break;
        const qint64 v = value(f.offset, f.size, false);
        QString meaning;
        if (f.offset == 54)
            meaning = v == 0 ? tr("pixels par mètre") : tr("inconnue");
        else if (f.offset == 58)
            meaning = v == 0 ? tr("de bas en haut") : tr("inconnu");
        else if (f.offset == 60) {
            const QString renderings[] = {tr("aucun"), tr("diffusion d'erreur"), tr("PANDA"), tr("super-cercle")};
            // The bound keeps the index within the four names; any larger value is shown as
            // unknown.
            meaning = v < 4 ? renderings[v] : tr("inconnu");
        } else if (f.offset == 70)
            meaning = v == 0 ? tr("palette en RVB") : tr("inconnu");
        else if (f.offset == 74)
            meaning = tr("à l'usage de l'application qui a écrit le fichier");
        const int field = addField(f.offset, f.size, false, f.name, f.label, meaning);
        if (f.offset == 56 && v != 0) {
            r.fields[field].meaning = tr("devrait valoir 0");
            addAnomaly(r, "reserved-not-zero",
                       tr("Le champ réservé usReserved vaut %1 au lieu de 0 : Tavrel l'ignore.").arg(v), field);
        }
    }
}

// Lists what the version 4 and 5 headers share, with names that start with `prefix`, then what
// version 5 adds. It also fills r.colourSpace.
void HeaderFields::addColourSpaceFields(const char *prefix)
{
    const QString p = QString::fromLatin1(prefix);
    // Returns a temporary QByteArray. It lives until the end of the full expression, so its
    // constData() may be passed to addField, which copies it, but must not be kept in a pointer.
    auto name = [&](const char *suffix) { return (p + QLatin1String(suffix)).toLatin1(); };
    addField(54, 4, false, name("RedMask").constData(), tr("Masque rouge"));
    addField(58, 4, false, name("GreenMask").constData(), tr("Masque vert"));
    addField(62, 4, false, name("BlueMask").constData(), tr("Masque bleu"));
    addField(66, 4, false, name("AlphaMask").constData(), tr("Masque alpha"));

    ColourSpace &space = r.colourSpace;
    const bool v5 = r.form == Form::Windows5;
    space.type = quint32(value(70, 4, false));
    switch (space.type) {
    case calibratedRgb:
        space.kind = ColourSpace::Kind::Calibrated;
        break;
    case srgb:
        space.kind = ColourSpace::Kind::Srgb;
        break;
    case windowsColourSpace:
        space.kind = ColourSpace::Kind::WindowsDefault;
        break;
    case profileEmbedded:
        // The profile types count only in a version 5 header, which has the fields that locate the
        // profile; in version 4 they are unknown.
        space.kind = v5 ? ColourSpace::Kind::Embedded : ColourSpace::Kind::Unknown;
        break;
    case profileLinked:
        space.kind = v5 ? ColourSpace::Kind::Linked : ColourSpace::Kind::Unknown;
        break;
    default:
        space.kind = ColourSpace::Kind::Unknown;
        break;
    }
    const QString meanings[] = {tr("espace calibré : points et gammas ci-dessous"), tr("sRGB"),
                                tr("espace de couleur par défaut de Windows"), tr("profil ICC incorporé au fichier"),
                                tr("profil ICC lié : un nom de fichier"), tr("type inconnu pour cet en-tête")};
    // Runs parallel to `meanings`: the position found here is the index there. A new kind must be
    // added to both arrays at the same place, or the search ends past the last text.
    const ColourSpace::Kind kinds[] = {ColourSpace::Kind::Calibrated, ColourSpace::Kind::Srgb,
                                       ColourSpace::Kind::WindowsDefault, ColourSpace::Kind::Embedded,
                                       ColourSpace::Kind::Linked, ColourSpace::Kind::Unknown};
    // Type 0 is shown as "0", since fourCharacters would make four dots of it.
    const int typeField = addField(70, 4, false, name("CSType").constData(), tr("Type d'espace de couleur"),
                                   meanings[std::find(std::begin(kinds), std::end(kinds), space.kind) - kinds],
                                   space.type == calibratedRgb ? QString("0")
                                                               : QString("'%1'").arg(fourCharacters(space.type)));
    if (space.kind == ColourSpace::Kind::Unknown) {
        addAnomaly(r, "unknown-colour-space",
                   tr("Le type d'espace de couleur (champ %1CSType) vaut %2, inconnu pour un en-tête %3 : "
                      "Tavrel affiche les couleurs telles quelles.")
                       .arg(p, r.fields[typeField].shownValue, r.formName),
                   typeField);
    }

    // Endpoints and gammas are read and stored for any type; this only changes the meaning shown
    // beside them.
    const bool calibrated = space.kind == ColourSpace::Kind::Calibrated;
    const QString colours[] = {tr("rouge"), tr("vert"), tr("bleu")};
    const char *colourNames[] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) {
            // Nine consecutive numbers, X, Y and Z for each colour. Blue's Z is at 74 + 24 + 8 =
            // 106, and the gammas follow at 110.
            const int offset = 74 + c * 12 + axis * 4;
            // FXPT2DOT30: 2 integer bits, 30 fraction bits.
            const double v = double(quint32(value(offset, 4, false))) / (1 << 30);
            // Dividing by 2^30 turns 0x40000000 into 1.0.
            space.endpoints[size_t(c)][size_t(axis)] = v;
            // Builds the full member path, such as bV5Endpoints.ciexyzRed.ciexyzX.
            const QByteArray conventional = name("Endpoints.ciexyz") + colourNames[c] + ".ciexyz" + "XYZ"[axis];
            const int field = addField(offset, 4, false, conventional.constData(),
                                       tr("Point %1, %2").arg(colours[c]).arg(QChar("XYZ"[axis])),
                                       calibrated ? tr("%1 (virgule fixe 2.30)").arg(decimal(v, 4))
                                                  : tr("sert aux espaces calibrés seulement"));
            // Only the text becomes a decimal; the value keeps the raw integer. A field the file
            // lacks stays "(absent)".
            if (r.fields[field].value.isValid())
                r.fields[field].shownValue = decimal(v, 4);
        }
    }
    for (int c = 0; c < 3; ++c) {
        const int offset = 110 + c * 4;
        // 16 integer bits and 16 fraction bits: 0x00023333 is 144179, divided by 65536 about 2.2.
        const double v = double(quint32(value(offset, 4, false))) / 65536;
        space.gammas[size_t(c)] = v;
        const int field = addField(offset, 4, false, (name("Gamma") + colourNames[c]).constData(),
                                   tr("Gamma %1").arg(colours[c]),
                                   calibrated ? tr("%1 (virgule fixe 16.16)").arg(decimal(v, 4))
                                              : tr("sert aux espaces calibrés seulement"));
        if (r.fields[field].value.isValid())
            r.fields[field].shownValue = decimal(v, 4);
    }
    // The last gamma ends at byte 122, where a version 4 header stops; the fields below exist in
    // version 5 only.
    if (!v5)
        return;

    space.intent = quint32(value(122, 4, false));
    const QString intent = space.intent == 1   ? tr("affaires : saturation")
                           : space.intent == 2 ? tr("graphiques : colorimétrie relative")
                           : space.intent == 4 ? tr("images : perceptuel")
                           : space.intent == 8 ? tr("colorimétrie absolue")
                           : space.intent == 0 ? tr("aucune")
                                               : tr("inconnue");
    addField(122, 4, false, "bV5Intent", tr("Intention de rendu"), intent);
    // Counted from the start of the information header, so the 14 bytes of the file header are
    // added to get a place in the file: 124 means byte 138, just after a 124-byte header.
    const qint64 profileData = value(126, 4, false);
    const qint64 profileSize = value(130, 4, false);
    const bool profile = space.kind == ColourSpace::Kind::Embedded || space.kind == ColourSpace::Kind::Linked;
    addField(126, 4, false, "bV5ProfileData", tr("Position du profil"),
             profile ? tr("octet %1 du fichier (14 + valeur)").arg(fileHeaderSize + profileData)
                     : tr("pas de profil"));
    addField(130, 4, false, "bV5ProfileSize", tr("Taille du profil"),
             profile ? tr("%1 octets").arg(profileSize) : tr("pas de profil"));
    const int reserved = addField(134, 4, false, "bV5Reserved", tr("Réservé"));
    if (value(134, 4, false) != 0) {
        r.fields[reserved].meaning = tr("devrait valoir 0");
        addAnomaly(r, "reserved-not-zero",
                   tr("Le champ réservé bV5Reserved vaut %1 au lieu de 0 : Tavrel l'ignore.")
                       .arg(value(134, 4, false)),
                   reserved);
    }
    // For other types the two numbers are listed but not stored, so that nothing is taken for a
    // profile.
    if (profile) {
        space.profileOffset = fileHeaderSize + profileData;
        space.profileSize = profileSize;
    }
}

// Settles the channel masks of 16 and 32-bit pixels, from the file for bit fields and from fixed
// defaults for plain rows, and moves m_headersEnd past masks that follow the header.
void HeaderFields::addMasks()
{
    m_headersEnd = m_headerEnd;
    // Rewrites only shownValue, from the unchanged number, so running it twice does no harm. It
    // picks fields by the ending "Mask" of their names, which new mask fields must keep.
    auto showInHexadecimal = [this] {
        for (HeaderReport::Field &field : r.fields) {
            if (field.conventionalName.endsWith("Mask") && field.value.isValid())
                field.shownValue = hex(field.value.toULongLong(), 8);
        }
    };
    // Called before the early return, so that masks in a header are shown in hexadecimal even
    // where the depth makes no use of them.
    showInHexadecimal();
    const int bits = r.bitsPerPixel;
    if (r.form == Form::Unknown || (bits != 16 && bits != 32) || (m_coding != Coding::Rows && m_coding != Coding::BitFields))
        return;
    const bool bitFields = m_coding == Coding::BitFields;
    // A fourth mask, alpha, is expected with compression 6 or a header of at least 56 bytes, which
    // has room for it.
    const int count = bitFields ? (r.compression == 6 || r.headerSize >= 56 ? 4 : 3) : 3;
    // Defaults for plain rows: five bits per channel at 16 bits, eight at 32, with red highest.
    // Bit fields replace all four below.
    std::array<quint32, 4> values = bits == 16 ? std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                               : std::array<quint32, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bitFields) {
        const qint64 masksEnd = masksOffset + count * 4;
        if (masksEnd > m_headerEnd) {
            // After the header: read, and listed as fields of their own.
            m_headersEnd = masksEnd;
            // After a complete header the file stands just past it, so the read needs no seek. If
            // the file ended earlier, there is nothing more to read.
            if (m_head.size() == m_headerEnd)
                m_head += m_file.read(masksEnd - m_headerEnd);
            const char *names[] = {"RedMask", "GreenMask", "BlueMask", "AlphaMask"};
            const QString labels[] = {tr("Masque rouge"), tr("Masque vert"), tr("Masque bleu"), tr("Masque alpha")};
            for (int i = 0; i < count; ++i) {
                // Masks inside the header are already listed. With a 52-byte header and
                // compression 6, only the alpha mask lies after it and is added here.
                if (masksOffset + i * 4 >= m_headerEnd)
                    addField(masksOffset + i * 4, 4, false, names[i], labels[i], tr("après l'en-tête"));
            }
            // A file that ended inside the header has been reported by addInfoHeader; the second
            // condition avoids saying so twice.
            if (m_head.size() < masksEnd && m_head.size() >= m_headerEnd) {
                addAnomaly(r, "file-ends-in-headers",
                           tr("Le fichier se termine à l'octet %1, dans les masques qui suivent l'en-tête : "
                              "Tavrel n'affiche pas l'image.")
                               .arg(m_head.size()));
            }
        }
        // Reads masks in or after the header alike, since they start at the same offset. One cut
        // off by the end of the file reads as 0.
        for (int i = 0; i < 4; ++i)
            values[size_t(i)] = i < count ? quint32(value(masksOffset + i * 4, 4, false)) : 0;
        // Needed again for the masks just added after the header.
        showInHexadecimal();
    }

    // An alpha mask only where the bit fields hold one.
    r.masks.resize(bitFields ? count : 3);
    // The index serves as channel number, so Channel must follow the order of the masks in the
    // file. An offset of -1 marks a default mask, which has no bytes in the file.
    for (int i = 0; i < r.masks.size(); ++i) {
        Mask &mask = r.masks[i];
        mask.channel = Mask::Channel(i);
        mask.mask = values[size_t(i)];
        mask.offset = bitFields ? masksOffset + i * 4 : -1;
    }
}
