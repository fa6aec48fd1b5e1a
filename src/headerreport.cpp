/*
 * Reads a BMP file's headers into a HeaderReport: the fields with their raw bytes and meanings,
 * values derived from them, the oddities found, and a map of the file's byte ranges. Reader loads
 * the head of the file into m_head, then runs its steps in a fixed order, each building on the
 * header ends, coding and report values that earlier steps left behind. Damaged or strange values
 * become anomalies and reading goes on; it fails only when the file cannot be read, lacks the "BM"
 * signature or is shorter than 18 bytes. checkStream() is a separate, cancellable pass that walks
 * the pixel data and appends further anomalies.
 */
#include "headerreport.h"

#include "pixeldatawalk.h"
#include "regularfile.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Offsets in this code count from the start of the file, so the information header begins at byte
// 14.
const int fileHeaderSize = 14;
const int os2V1HeaderSize = 12;
const int longestHeaderSize = 124;
// This is 14 + 40: the masks sit at the same place whether they are fields of a longer header or
// follow a 40-byte one.
const int masksOffset = 54;
// A profile is read for its description up to this size, as the picture
// reader reads one for its colours.
const qint64 profileSizeLimit = 1 << 20;
// A linked profile's file name is read up to this length.
const qint64 linkedNameLimit = 4096;
// Past some 100,000 dots an inch, no device.
const qint64 pixelsPerMetreLimit = 3937008;
// Rows of palette indices are checked one piece of rows at a time, up to
// rows of this size.
const qint64 rowSizeLimit = 1 << 26;

const quint32 calibratedRgb = 0;
// The field is read as a little-endian number, so the file holds these letters in reverse order,
// "BGRs".
const quint32 srgb = 0x73524742;           // 'sRGB'
const quint32 windowsColourSpace = 0x57696E20; // 'Win '
const quint32 profileLinked = 0x4C494E4B;  // 'LINK'
const quint32 profileEmbedded = 0x4D424544; // 'MBED'

using Form = HeaderReport::Form;
using Range = HeaderReport::Range;
using Mask = HeaderReport::Mask;
using ColourSpace = HeaderReport::ColourSpace;

// Lets the free functions and Reader below translate their texts in the context of HeaderReport.
QString tr(const char *text)
{
    return HeaderReport::tr(text);
}

// toUpper() also turns the prefix into "0X", which is why it is put back: 0x7c00 with 8 digits
// gives "0x00007C00".
QString hex(quint64 value, int digits)
{
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

// Four characters, the most significant byte first, as colour space types are written.
QString fourCharacters(quint32 value)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((value >> shift) & 0xFF);
        // Bytes outside printable ASCII become dots, so a damaged type still shows four
        // characters: 0x73524742 gives "sRGB" and 1 gives "....".
        text += c >= 0x20 && c < 0x7F ? QChar(c) : QChar('.');
    }
    return text;
}

// Formats with a decimal comma, as the French texts around it need: 72.009 with precision 1 gives
// "72,0".
QString decimal(double value, int precision)
{
    return QString::number(value, 'f', precision).replace('.', ',');
}

// OS/2 2.x headers may be cut short, so a whole span of sizes is accepted. The sizes 40, 52 and 56
// fall inside that span but belong to Windows headers.
bool isOs2V2HeaderSize(quint32 size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

// Picks the header form from its size alone. Exact sizes are tried first, then the OS/2 2.x span:
// 64 gives Os2V2, while 100 matches nothing and gives Unknown.
Form formOf(quint32 size)
{
    switch (size) {
    case os2V1HeaderSize:
        return Form::Os2V1;
    case 40:
        return Form::Windows3;
    case 52:
        return Form::Windows3Masks52;
    case 56:
        return Form::Windows3Masks56;
    case 108:
        return Form::Windows4;
    case longestHeaderSize:
        return Form::Windows5;
    default:
        return isOs2V2HeaderSize(size) ? Form::Os2V2 : Form::Unknown;
    }
}

QString formNameOf(Form form, quint32 size)
{
    switch (form) {
    case Form::Os2V1:
        return tr("OS/2 1.x (12 octets)");
    case Form::Os2V2:
        return tr("OS/2 2.x (%1 octets)").arg(size);
    case Form::Windows3:
        return tr("Windows 3 (40 octets)");
    case Form::Windows3Masks52:
        return tr("Windows 3 avec masques RVB (52 octets)");
    case Form::Windows3Masks56:
        return tr("Windows 3 avec masques RVBA (56 octets)");
    case Form::Windows4:
        return tr("Windows 4 (108 octets)");
    case Form::Windows5:
        return tr("Windows 5 (124 octets)");
    case Form::Unknown:
        break;
    }
    return tr("inconnu (%1 octets)").arg(size);
}

bool isPixelDepth(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32
           || bits == 64;
}

enum class Coding { Rows, BitFields, Rle8, Rle4, Rle24, Huffman1D, Jpeg, Png, Unknown };

// The same compression number means different things in the two families: 3 is Huffman in an OS/2
// header but bit masks in a Windows one, and 4 is RLE24 or JPEG. Callers must therefore pass the
// family that the header form gives.
Coding codingOf(quint32 compression, bool os2)
{
    switch (compression) {
    case 0:
        return Coding::Rows;
    case 1:
        return Coding::Rle8;
    case 2:
        return Coding::Rle4;
    case 3:
        return os2 ? Coding::Huffman1D : Coding::BitFields;
    case 4:
        return os2 ? Coding::Rle24 : Coding::Jpeg;
    case 5:
        return os2 ? Coding::Unknown : Coding::Png;
    case 6:
        return os2 ? Coding::Unknown : Coding::BitFields;
    default:
        return Coding::Unknown;
    }
}

QString compressionNameOf(quint32 compression, bool os2)
{
    switch (codingOf(compression, os2)) {
    case Coding::Rows:
        return tr("aucune : lignes de pixels");
    case Coding::Rle8:
        return tr("RLE8 : flux compressé, 8 bits par pixel");
    case Coding::Rle4:
        return tr("RLE4 : flux compressé, 4 bits par pixel");
    case Coding::BitFields:
        // Compressions 3 and 6 share one coding, so only the number itself can tell them apart
        // here.
        return compression == 6 ? tr("masques de bits avec alpha") : tr("masques de bits");
    case Coding::Huffman1D:
        return tr("Huffman 1D (OS/2) : flux compressé, 1 bit par pixel");
    case Coding::Rle24:
        return tr("RLE24 (OS/2) : flux compressé, 24 bits par pixel");
    case Coding::Jpeg:
        return tr("JPEG : l'image est un flux JPEG");
    case Coding::Png:
        return tr("PNG : l'image est un flux PNG");
    case Coding::Unknown:
        break;
    }
    return tr("inconnue pour cette forme d'en-tête");
}

// Whether a depth fits a coding. JPEG and PNG data carry their own depth, and an unknown coding is
// reported by itself, so these three accept any depth and cause no second anomaly.
bool depthAllowed(Coding coding, int bits)
{
    switch (coding) {
    case Coding::Rows:
        return isPixelDepth(bits);
    case Coding::BitFields:
        return bits == 16 || bits == 32;
    case Coding::Rle8:
        return bits == 8;
    case Coding::Rle4:
        return bits == 4;
    case Coding::Rle24:
        return bits == 24;
    case Coding::Huffman1D:
        return bits == 1;
    case Coding::Jpeg:
    case Coding::Png:
    case Coding::Unknown:
        break;
    }
    return true;
}

bool isStream(Coding coding)
{
    return coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24
           || coding == Coding::Huffman1D;
}

// Position of the lowest set bit, 5 for 0x03E0. Zero must be answered first, because the loop
// below stops only at a set bit.
int lowestBit(quint32 mask)
{
    if (mask == 0)
        return -1;
    int bit = 0;
    while (!(mask >> bit & 1))
        ++bit;
    return bit;
}

// Position of the highest set bit, 9 for 0x03E0; an empty mask gives -1 because the loop does not
// run.
int highestBit(quint32 mask)
{
    int bit = -1;
    for (; mask; mask >>= 1)
        ++bit;
    return bit;
}

int bitCount(quint32 mask)
{
    // Each round clears the lowest set bit, so the loop runs once per set bit: 5 times for 0x03E0.
    int count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// The description in an ICC profile's 'desc' tag: ASCII in version 2
// profiles, the first UTF-16 record of a 'mluc' in version 4 ones.
QString iccDescription(const QByteArray &profile)
{
    // ICC numbers are big-endian. A read that would leave the profile gives 0, so the offsets
    // below need no check of their own before they are read.
    const auto u32 = [&](qint64 offset) -> quint32 {
        return offset >= 0 && offset + 4 <= profile.size() ? qFromBigEndian<quint32>(profile.constData() + offset)
                                                           : 0;
    };
    // The tag table follows the 128-byte profile header: a count at 128, then entries of 12 bytes
    // (signature, offset, size) from 132. The second loop condition keeps an exaggerated count
    // from running past the profile.
    const quint32 tagCount = u32(128);
    for (quint32 i = 0; i < tagCount && 132 + i * 12 + 12 <= quint32(profile.size()); ++i) {
        const qint64 entry = 132 + qint64(i) * 12;
        if (u32(entry) != 0x64657363) // 'desc'
            continue;
        const qint64 offset = u32(entry + 4);
        const qint64 size = u32(entry + 8);
        // Both numbers are 32-bit values held in 64 bits, so their sum cannot wrap. A tag under 12
        // bytes has no room for the fields read below.
        if (offset + size > profile.size() || size < 12)
            return {};
        const QByteArray tag = profile.mid(int(offset), int(size));
        if (tag.startsWith("desc")) {
            // The text length is at byte 8 of the tag and the text at byte 12. The length is
            // capped at what the tag holds, so a false one cannot reach into the next tag.
            const qint64 length = std::min<qint64>(u32(offset + 8), size - 12);
            // Cutting at the first NUL drops the terminator that the counted length includes.
            return QString::fromLatin1(tag.mid(12, int(length))).section(QChar('\0'), 0, 0);
        }
        // The first record's length and text offset are at bytes 20 and 24, hence the minimum of
        // 28 bytes. The text offset counts from the start of the tag, not of the profile.
        if (tag.startsWith("mluc") && size >= 28) {
            const qint64 length = u32(offset + 20);
            const qint64 start = u32(offset + 24);
            if (start + length > size)
                return {};
            QString text;
            // Takes two bytes per UTF-16 unit; the test on c + 1 leaves out a stray last byte when
            // the length is odd.
            for (qint64 c = 0; c + 1 < length; c += 2)
                text += QChar(qFromBigEndian<quint16>(tag.constData() + start + c));
            return text.section(QChar('\0'), 0, 0);
        }
        // Only the first 'desc' entry is considered: a tag of another type gives no description
        // instead of a further search.
        return {};
    }
    return {};
}

// Reads the report out of the file's first bytes and a few seeks.
class Reader
{
public:
    // Keeps references only, so the device and the report must outlive the Reader.
    Reader(QIODevice &file, HeaderReport &report) : m_file(file), r(report) {}
    bool read(QString *error);

private:
    // `text`, when given, is the value of a complete field, as shown too.
    int addField(int offset, int size, bool isSigned, const char *conventional, const QString &name,
                 const QString &meaning = {}, const QString &text = {});
    // Reads from m_head, not from the device, so it does not move the file position.
    qint64 value(int offset, int size, bool isSigned) const;
    void anomaly(const char *code, const QString &sentence, int field = -1);
    void anomaly(const char *code, const QString &sentence, const char *field);

    void addFileHeader();
    void addInfoHeader();
    void addOs2V2Fields();
    void addColourSpaceFields(const char *prefix);
    void addMasks();
    void readPalette();
    void readProfile();
    void addRanges();
    void checkLayout();

    QIODevice &m_file;
    HeaderReport &r;
    // The file from its start: its headers and the masks after them.
    QByteArray m_head;
    // Taken from the declared header size, so it may lie past the end of the file; m_head.size()
    // tells how much was really read.
    qint64 m_headerEnd = 0;
    qint64 m_headersEnd = 0; // with the masks after the header
    bool m_os2 = false;
    // Stays at Rows for OS/2 1.x headers, which have no compression field.
    Coding m_coding = Coding::Rows;
    // This and m_imageSize stay 0 when the header has no such field, which the later steps treat
    // as "not given".
    quint32 m_coloursUsed = 0;
    quint32 m_imageSize = 0;
};

// Appends one field to the report and returns its index, or -1 when a short header stops before
// it. A listed field is complete, cut by the end of the header, or missing because the file ends.
// An 18-byte OS/2 header ends at byte 32, so biCompression at 30 is cut and shown as 0, while
// biSizeImage at 34 is not listed at all.
int Reader::addField(int offset, int size, bool isSigned, const char *conventional, const QString &name,
                     const QString &meaning, const QString &text)
{
    // Short OS/2 2.x headers stop after any field; only masks lie after a header.
    if (offset >= m_headerEnd && offset >= fileHeaderSize + 4 && offset < masksOffset)
        return -1;
    HeaderReport::Field field;
    field.offset = offset;
    field.size = size;
    // mid() returns fewer bytes, or none, when m_head ends early; the size of this result decides
    // between the cases below.
    field.raw = m_head.mid(offset, size);
    field.name = name;
    field.conventionalName = QString::fromLatin1(conventional);
    field.meaning = meaning;
    if (field.raw.size() == size) {
        const qint64 v = value(offset, size, isSigned);
        // When a text is given it replaces the number in both value and shownValue.
        field.value = text.isEmpty() ? QVariant(v) : QVariant(text);
        field.shownValue = text.isEmpty() ? QString::number(v) : text;
    } else if (offset < m_headerEnd && offset + size > m_headerEnd) {
        field.value = 0;
        field.shownValue = QStringLiteral("0");
        field.meaning = tr("coupé par la fin de l'en-tête : lu comme 0");
    } else {
        // The value is left invalid here, and later steps test isValid() before they overwrite the
        // shown text, so "(absent)" survives them.
        field.shownValue = tr("(absent)");
        field.meaning = tr("le fichier se termine avant ce champ");
    }
    r.fields << field;
    return r.fields.size() - 1;
}

// A field's value; fields that the file or a short header does not hold read as 0.
qint64 Reader::value(int offset, int size, bool isSigned) const
{
    // A field that starts inside the header must also end inside it; one that starts after it,
    // such as a mask, is limited only by the bytes read. With a header ending at byte 32, a 4-byte
    // read at 30 needs byte 34 and gives 0.
    const qint64 end = offset < m_headerEnd ? std::min<qint64>(m_headerEnd, m_head.size()) : m_head.size();
    if (offset + size > end)
        return 0;
    const char *bytes = m_head.constData() + offset;
    if (size == 2)
        return isSigned ? qint64(qFromLittleEndian<qint16>(bytes)) : qint64(qFromLittleEndian<quint16>(bytes));
    // Any size other than 2 is read as 4 bytes. Returning 64 bits lets signed and unsigned fields
    // share one type without loss.
    return isSigned ? qint64(qFromLittleEndian<qint32>(bytes)) : qint64(qFromLittleEndian<quint32>(bytes));
}

// A field of -1 ties the anomaly to no field.
void Reader::anomaly(const char *code, const QString &sentence, int field)
{
    r.anomalies << HeaderReport::Anomaly{QString::fromLatin1(code), sentence, field};
}

// Looks the field up by its conventional name; a name that is not in the list gives -1, so the
// field must be added before its anomaly.
void Reader::anomaly(const char *code, const QString &sentence, const char *field)
{
    anomaly(code, sentence, r.fieldIndex(QString::fromLatin1(field)));
}

bool Reader::read(QString *error)
{
    r.fileSize = m_file.size();
    if (!m_file.seek(0)) {
        *error = tr("La lecture a échoué : %1").arg(m_file.errorString());
        return false;
    }
    // 18 bytes hold the file header and the size of the next header, which is all that is needed
    // to choose the form.
    m_head = m_file.read(fileHeaderSize + 4);
    if (m_head.isEmpty()) {
        *error = r.fileSize == 0 ? tr("Le fichier est vide.") : tr("La lecture a échoué : %1").arg(m_file.errorString());
        return false;
    }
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
    m_os2 = r.form == Form::Os2V1 || r.form == Form::Os2V2;
    // Computed in 64 bits, since a declared size near the 32-bit limit would overflow when 14 is
    // added.
    m_headerEnd = fileHeaderSize + qint64(r.headerSize);
    // Known forms are at most 124 bytes long, so this read stays small, and an unknown size is not
    // trusted with a read. The 4 bytes taken off are the size field already in m_head. A short
    // read is not an error here; addInfoHeader() reports it.
    if (r.form != Form::Unknown)
        m_head += m_file.read(r.headerSize - 4);

    // The order matters. addMasks() goes on reading from the current file position, so it must
    // come before readPalette(), which seeks. It also sets m_headersEnd, on which the palette, the
    // profile and the layout checks rely. addRanges() comes last because it needs all their
    // results.
    addFileHeader();
    addInfoHeader();
    addMasks();
    readPalette();
    readProfile();
    checkLayout();
    addRanges();
    return true;
}

void Reader::addFileHeader()
{
    addField(0, 2, false, "bfType", tr("Signature"), tr("« BM » : image bitmap Windows ou OS/2"),
             QString::fromLatin1(m_head.left(2)));

    const qint64 sizeField = value(2, 4, false);
    const int size = addField(2, 4, false, "bfSize", tr("Taille du fichier"),
                              sizeField == r.fileSize ? tr("égale à la taille du fichier")
                                                      : tr("le fichier fait %1 octets").arg(r.fileSize));
    if (sizeField != r.fileSize) {
        anomaly("file-size-mismatch",
                tr("Le champ bfSize annonce %1 octets alors que le fichier en fait %2 : Tavrel l'affiche "
                   "dans la barre d'état mais lit le fichier tel qu'il est.")
                    .arg(sizeField)
                    .arg(r.fileSize),
                size);
    }
    // The two reserved fields share one treatment: a value other than 0 replaces the meaning and
    // raises an anomaly, but changes nothing else in the report.
    for (const auto &[offset, name, label] : {std::make_tuple(6, "bfReserved1", tr("Réservé 1")),
                                              std::make_tuple(8, "bfReserved2", tr("Réservé 2"))}) {
        const int field = addField(offset, 2, false, name, label);
        if (value(offset, 2, false) != 0) {
            r.fields[field].meaning = tr("devrait valoir 0");
            anomaly("reserved-not-zero",
                    tr("Le champ réservé %1 vaut %2 au lieu de 0 : Tavrel l'ignore.")
                        .arg(QLatin1String(name))
                        .arg(value(offset, 2, false)),
                    field);
        }
    }
    // The field is unsigned and kept in 64 bits, so comparing it with the file size and adding
    // lengths to it stays exact.
    r.pixelOffset = value(10, 4, false);
    addField(10, 4, false, "bfOffBits", tr("Début des pixels"),
             tr("les pixels commencent à l'octet %1 (%2)").arg(r.pixelOffset).arg(hex(quint64(r.pixelOffset), 8)));
    addField(14, 4, false, r.form == Form::Os2V1 ? "bcSize" : "biSize", tr("Taille de l'en-tête"),
             tr("en-tête %1").arg(r.formName));
}

void Reader::addInfoHeader()
{
    // With an unknown size the places of the fields are unknown too, so width, height and depth
    // are left as they were.
    if (r.form == Form::Unknown) {
        anomaly("unknown-header-size",
                tr("Le champ biSize vaut %1, taille qu'aucune forme d'en-tête n'a : Tavrel ne lit pas "
                   "le reste de l'en-tête et n'affiche pas l'image.")
                    .arg(r.headerSize),
                "biSize");
        return;
    }
    // Reading goes on after this: the fields that are there are listed, and the missing ones read
    // as 0.
    if (m_head.size() < m_headerEnd) {
        anomaly("file-ends-in-headers",
                tr("Le fichier se termine à l'octet %1, dans l'en-tête d'informations qui en compte %2 : "
                   "Tavrel n'affiche pas l'image.")
                    .arg(m_head.size())
                    .arg(r.headerSize),
                "biSize");
    }

    // In 64 bits, negating even the smallest 32-bit height works: -(-2147483648) is 2147483648.
    qint64 heightField;
    int widthField, heightIndex, planesField, bitsField;
    if (r.form == Form::Os2V1) {
        // OS/2 1.x sizes are unsigned 16-bit numbers, so this form cannot have a negative height
        // and its rows run from bottom to top.
        r.width = value(18, 2, false);
        heightField = value(20, 2, false);
        widthField = addField(18, 2, false, "bcWidth", tr("Largeur"), tr("%1 pixels").arg(r.width));
        heightIndex = addField(20, 2, false, "bcHeight", tr("Hauteur"),
                               tr("%1 pixels, lignes rangées de bas en haut").arg(heightField));
        planesField = addField(22, 2, false, "bcPlanes", tr("Plans"));
        r.bitsPerPixel = int(value(24, 2, false));
        bitsField = addField(24, 2, false, "bcBitCount", tr("Bits par pixel"));
    } else {
        r.width = value(18, 4, true);
        // The sign carries the row order: a negative height means that the top row is stored
        // first.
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
    r.height = heightField;
    const int bits = r.bitsPerPixel;
    // The indices used here cannot be -1. The shortest OS/2 2.x header accepted, 16 bytes, ends at
    // byte 30, just after the depth, and the 12-byte form ends at 26, just after its own.
    r.fields[bitsField].meaning = bits == 0 ? tr("donnés par le flux JPEG ou PNG")
                                  : bits <= 8 ? tr("%1 bits par pixel : indices dans une palette de %2 couleurs")
                                                    .arg(bits)
                                                    .arg(qint64(1) << bits)
                                              : tr("%1 bits par pixel").arg(bits);
    if (r.width <= 0) {
        anomaly("width-not-positive",
                tr("La largeur (champ %1) vaut %2 : Tavrel n'affiche pas l'image.")
                    .arg(r.fields[widthField].conventionalName)
                    .arg(r.width),
                widthField);
    }
    // The minimum is refused along with 0 because its absolute value does not fit in a signed
    // 32-bit number.
    if (heightField == 0 || heightField == std::numeric_limits<qint32>::min()) {
        anomaly(heightField == 0 ? "height-zero" : "height-minimum",
                tr("La hauteur (champ %1) vaut %2, qui n'a pas de valeur positive : Tavrel n'affiche pas l'image.")
                    .arg(r.fields[heightIndex].conventionalName)
                    .arg(heightField),
                heightIndex);
    }
    const qint64 planes = value(r.form == Form::Os2V1 ? 22 : 26, 2, false);
    r.fields[planesField].meaning = planes == 1 ? tr("1 plan") : tr("devrait valoir 1");
    if (planes != 1) {
        anomaly("planes-not-one",
                tr("Le nombre de plans (champ %1) vaut %2 au lieu de 1 : Tavrel l'ignore.")
                    .arg(r.fields[planesField].conventionalName)
                    .arg(planes),
                planesField);
    }

    if (r.form == Form::Os2V1) {
        // This form has no compression field, so it is named as compression 0, rows of pixels.
        r.compressionName = compressionNameOf(0, true);
    } else {
        // An OS/2 2.x header that stops before this field reads as 0 and so counts as
        // uncompressed.
        r.compression = quint32(value(30, 4, false));
        r.compressionName = compressionNameOf(r.compression, m_os2);
        const int compressionField = addField(30, 4, false, "biCompression", tr("Compression"), r.compressionName);
        m_imageSize = quint32(value(34, 4, false));
        addField(34, 4, false, "biSizeImage", tr("Taille des pixels"),
                 m_imageSize == 0 ? tr("non indiquée") : tr("%1 octets").arg(m_imageSize));
        // An inch is 0.0254 metre: 2835 pixels per metre is shown as 72,0 dots per inch.
        for (const auto &[offset, name, label] :
             {std::make_tuple(38, "biXPelsPerMeter", tr("Résolution horizontale")),
              std::make_tuple(42, "biYPelsPerMeter", tr("Résolution verticale"))}) {
            const qint64 resolution = value(offset, 4, true);
            const int field = addField(offset, 4, true, name, label,
                                       tr("%1 pixels par mètre, soit %2 points par pouce")
                                           .arg(resolution)
                                           .arg(decimal(resolution * 0.0254, 1)));
            // A field that a short header leaves out reads as 0 and passes this test, so the
            // anomaly is not raised with an index of -1.
            if (resolution < 0 || resolution > pixelsPerMetreLimit) {
                anomaly("resolution-implausible",
                        tr("La résolution %1 vaut %2 pixels par mètre (%3 points par pouce), ce qu'aucun "
                           "appareil n'a : Tavrel l'ignore.")
                            .arg(QLatin1String(name))
                            .arg(resolution)
                            .arg(decimal(resolution * 0.0254, 0)),
                        field);
            }
        }
        m_coloursUsed = quint32(value(46, 4, false));
        // Zero means the full palette of the depth, 256 colours at 8 bits, or no palette above 8
        // bits.
        addField(46, 4, false, "biClrUsed", tr("Couleurs de la palette"),
                 m_coloursUsed != 0 ? tr("%1 couleurs").arg(m_coloursUsed)
                 : bits <= 8        ? tr("2^%1 = %2 couleurs").arg(bits).arg(qint64(1) << bits)
                                    : tr("pas de palette"));
        const qint64 important = value(50, 4, false);
        addField(50, 4, false, "biClrImportant", tr("Couleurs importantes"),
                 important == 0 ? tr("toutes") : tr("%1 couleurs").arg(important));

        m_coding = codingOf(r.compression, m_os2);
        if (m_coding == Coding::Unknown) {
            anomaly("unknown-compression",
                    tr("La compression (champ biCompression) vaut %1, valeur inconnue pour un en-tête %2 : "
                       "Tavrel n'affiche pas l'image.")
                        .arg(r.compression)
                        .arg(r.formName),
                    compressionField);
        }
        // The minimum height is left out because it already has its own anomaly above.
        if (heightField < 0 && heightField != std::numeric_limits<qint32>::min() && isStream(m_coding)) {
            anomaly("top-down-stream",
                    tr("La hauteur (champ biHeight) est négative, lignes de haut en bas, alors que la "
                       "compression %1 ne range les lignes que de bas en haut : Tavrel n'affiche pas l'image.")
                        .arg(r.compression),
                    heightIndex);
        }
    }
    // Runs for every known form, after m_coding is settled; an OS/2 1.x header is checked as plain
    // rows.
    if (!depthAllowed(m_coding, bits)) {
        anomaly("depth-not-allowed",
                tr("%1 bits par pixel (champ %2) ne vont pas avec la compression « %3 » : Tavrel "
                   "n'affiche pas l'image.")
                    .arg(bits)
                    .arg(r.fields[bitsField].conventionalName, r.compressionName),
                bitsField);
    }

    // These mask fields belong to the header itself. Masks that follow a header are listed later
    // by addMasks().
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

    if (m_coding == Coding::Rows || m_coding == Coding::BitFields) {
        // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits make 240 bits, and (240 +
        // 31) / 32 * 4 gives 32 bytes.
        r.rowSize = (r.width * bits + 31) / 32 * 4;
        // A negative width makes the row size negative or zero, so it is raised to 0 before the
        // product.
        r.pixelDataImplied = std::max<qint64>(0, r.rowSize) * qAbs(r.height);
    } else {
        // The length of compressed data cannot be worked out from the picture's size. It is the
        // declared size or, without one, everything from bfOffBits to the end of the file.
        const qint64 available = std::max<qint64>(0, r.fileSize - r.pixelOffset);
        r.pixelDataImplied = m_imageSize != 0 ? m_imageSize : available;
    }
    // The part of the implied bytes that the file holds. It is 0 when the pixels would start past
    // the end.
    r.pixelDataPresent = std::clamp<qint64>(r.fileSize - r.pixelOffset, 0, r.pixelDataImplied);
}

void Reader::addOs2V2Fields()
{
    // A short OS/2 2.x header stops after any field.
    struct Os2Field
    {
        // Counted from the start of the file, like the offsets in the other forms; the entries
        // must stay in rising order for the loop's early exit to work.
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
        // Stops at the first field that does not fit whole, so a field cut by the end of the
        // header is left out here and not shown as 0.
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
            // The value is unsigned, so the test against 4 is enough to keep the index inside the
            // table.
            meaning = v < 4 ? renderings[v] : tr("inconnu");
        } else if (f.offset == 70)
            meaning = v == 0 ? tr("palette en RVB") : tr("inconnu");
        else if (f.offset == 74)
            meaning = tr("à l'usage de l'application qui a écrit le fichier");
        // The check at the top of the loop has shown that the field lies inside the header, so
        // this index is not -1.
        const int field = addField(f.offset, f.size, false, f.name, f.label, meaning);
        if (f.offset == 56 && v != 0) {
            r.fields[field].meaning = tr("devrait valoir 0");
            anomaly("reserved-not-zero", tr("Le champ réservé usReserved vaut %1 au lieu de 0 : Tavrel l'ignore.").arg(v),
                    field);
        }
    }
}

// Versions 4 and 5 share their layout up to byte 122 and differ in the prefix of their names;
// version 5 then adds the intent, the profile's place and size, and a reserved field.
void Reader::addColourSpaceFields(const char *prefix)
{
    const QString p = QString::fromLatin1(prefix);
    // Returns a temporary QByteArray whose constData() lives only until the end of the full
    // expression. That is enough, because addField() copies the name into a QString.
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
        // Only version 5 has fields for a profile's place and size, so a version 4 header with
        // this type counts as unknown.
        space.kind = v5 ? ColourSpace::Kind::Embedded : ColourSpace::Kind::Unknown;
        break;
    case profileLinked:
        space.kind = v5 ? ColourSpace::Kind::Linked : ColourSpace::Kind::Unknown;
        break;
    default:
        space.kind = ColourSpace::Kind::Unknown;
        break;
    }
    // This table and kinds below are parallel: the index found in one is used in the other, so a
    // new kind has to be added to both at the same position.
    const QString meanings[] = {tr("espace calibré : points et gammas ci-dessous"), tr("sRGB"),
                                tr("espace de couleur par défaut de Windows"), tr("profil ICC incorporé au fichier"),
                                tr("profil ICC lié : un nom de fichier"), tr("type inconnu pour cet en-tête")};
    const ColourSpace::Kind kinds[] = {ColourSpace::Kind::Calibrated, ColourSpace::Kind::Srgb,
                                       ColourSpace::Kind::WindowsDefault, ColourSpace::Kind::Embedded,
                                       ColourSpace::Kind::Linked, ColourSpace::Kind::Unknown};
    // The switch above gives each type one of the six listed kinds, so the search finds its entry.
    // Type 0 is shown as "0" because as four characters it would be only dots.
    const int typeField = addField(70, 4, false, name("CSType").constData(), tr("Type d'espace de couleur"),
                                   meanings[std::find(std::begin(kinds), std::end(kinds), space.kind) - kinds],
                                   space.type == calibratedRgb ? QString("0")
                                                               : QString("'%1'").arg(fourCharacters(space.type)));
    if (space.kind == ColourSpace::Kind::Unknown) {
        anomaly("unknown-colour-space",
                tr("Le type d'espace de couleur (champ %1CSType) vaut %2, inconnu pour un en-tête %3 : "
                   "Tavrel affiche les couleurs telles quelles.")
                    .arg(p, r.fields[typeField].shownValue, r.formName),
                typeField);
    }

    const bool calibrated = space.kind == ColourSpace::Kind::Calibrated;
    const QString colours[] = {tr("rouge"), tr("vert"), tr("bleu")};
    const char *colourNames[] = {"Red", "Green", "Blue"};
    for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) {
            // Nine numbers follow from byte 74, three per colour: the Y of green is at 74 + 12 + 4
            // = 90, and the last one ends at 110, where the gammas begin.
            const int offset = 74 + c * 12 + axis * 4;
            // FXPT2DOT30: 2 integer bits, 30 fraction bits.
            const double v = double(quint32(value(offset, 4, false))) / (1 << 30);
            // Stored whatever the kind is; only the meaning shown tells the reader that other
            // kinds do not use it.
            space.endpoints[size_t(c)][size_t(axis)] = v;
            // Builds names such as "bV5Endpoints.ciexyzRed.ciexyzX", the path of the member in the
            // Windows structure.
            const QByteArray conventional = name("Endpoints.ciexyz") + colourNames[c] + ".ciexyz" + "XYZ"[axis];
            const int field = addField(offset, 4, false, conventional.constData(),
                                       tr("Point %1, %2").arg(colours[c]).arg(QChar("XYZ"[axis])),
                                       calibrated ? tr("%1 (virgule fixe 2.30)").arg(decimal(v, 4))
                                                  : tr("sert aux espaces calibrés seulement"));
            // Only the shown text becomes a decimal number: value keeps the raw integer, and a
            // field the file does not hold keeps "(absent)".
            if (r.fields[field].value.isValid())
                r.fields[field].shownValue = decimal(v, 4);
        }
    }
    for (int c = 0; c < 3; ++c) {
        const int offset = 110 + c * 4;
        // Sixteen integer bits and sixteen fraction bits: 0x00023333 is 144179, and 144179 / 65536
        // is shown as 2,2000.
        const double v = double(quint32(value(offset, 4, false))) / 65536;
        space.gammas[size_t(c)] = v;
        const int field = addField(offset, 4, false, (name("Gamma") + colourNames[c]).constData(),
                                   tr("Gamma %1").arg(colours[c]),
                                   calibrated ? tr("%1 (virgule fixe 16.16)").arg(decimal(v, 4))
                                              : tr("sert aux espaces calibrés seulement"));
        if (r.fields[field].value.isValid())
            r.fields[field].shownValue = decimal(v, 4);
    }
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
    // The position counts from the start of the information header, so 14 is added to get a file
    // offset: 1000 means byte 1014.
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
        anomaly("reserved-not-zero",
                tr("Le champ réservé bV5Reserved vaut %1 au lieu de 0 : Tavrel l'ignore.").arg(value(134, 4, false)),
                reserved);
    }
    // Other kinds leave the offset and size unset, whatever the fields hold, so later steps must
    // look at the kind first.
    if (profile) {
        space.profileOffset = fileHeaderSize + profileData;
        space.profileSize = profileSize;
    }
}

void Reader::addMasks()
{
    // The two ends stay equal unless masks are found after the header below.
    m_headersEnd = m_headerEnd;
    // The suffix "Mask" matches the names of every header form. It runs once now for masks inside
    // the header, also when the function returns early, and again once the masks after the header
    // are listed.
    auto showInHexadecimal = [this] {
        for (HeaderReport::Field &field : r.fields) {
            if (field.conventionalName.endsWith("Mask") && field.value.isValid())
                field.shownValue = hex(field.value.toULongLong(), 8);
        }
    };
    showInHexadecimal();
    const int bits = r.bitsPerPixel;
    // Masks apply only to 16-bit and 32-bit pixels stored as rows; for anything else the mask
    // fields are listed but not interpreted.
    if (r.form == Form::Unknown || (bits != 16 && bits != 32) || (m_coding != Coding::Rows && m_coding != Coding::BitFields))
        return;
    const bool bitFields = m_coding == Coding::BitFields;
    // The fourth mask is there with compression 6 or in headers of at least 56 bytes. A 40-byte
    // header with compression 3 has masks from byte 54 to 66, and with compression 6 up to 70.
    const int count = bitFields ? (r.compression == 6 || r.headerSize >= 56 ? 4 : 3) : 3;
    // Without bit fields the layout is fixed: 5 bits per colour in 16-bit pixels, 8 per colour in
    // 32-bit ones, and no alpha.
    std::array<quint32, 4> values = bits == 16 ? std::array<quint32, 4>{0x7C00, 0x03E0, 0x001F, 0}
                                               : std::array<quint32, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (bitFields) {
        const qint64 masksEnd = masksOffset + count * 4;
        // Header and masks may overlap in part: a 52-byte header ends at byte 66, so with
        // compression 6 it holds three masks and only the alpha mask, up to 70, comes after it.
        if (masksEnd > m_headerEnd) {
            // After the header: read, and listed as fields of their own.
            m_headersEnd = masksEnd;
            // If the header is already cut short the file has ended, and nothing more can be read.
            if (m_head.size() == m_headerEnd)
                m_head += m_file.read(masksEnd - m_headerEnd);
            const char *names[] = {"RedMask", "GreenMask", "BlueMask", "AlphaMask"};
            const QString labels[] = {tr("Masque rouge"), tr("Masque vert"), tr("Masque bleu"), tr("Masque alpha")};
            for (int i = 0; i < count; ++i) {
                // Skips the masks that lie inside the header, which addInfoHeader() has listed.
                if (masksOffset + i * 4 >= m_headerEnd)
                    addField(masksOffset + i * 4, 4, false, names[i], labels[i], tr("après l'en-tête"));
            }
            // The second half of the test avoids a double report: a file ending before m_headerEnd
            // already has this anomaly from addInfoHeader().
            if (m_head.size() < masksEnd && m_head.size() >= m_headerEnd) {
                anomaly("file-ends-in-headers",
                        tr("Le fichier se termine à l'octet %1, dans les masques qui suivent l'en-tête : "
                           "Tavrel n'affiche pas l'image.")
                            .arg(m_head.size()));
            }
        }
        // Replaces all four defaults, so a channel without a mask in the file gets 0 and not the
        // fixed layout's value.
        for (int i = 0; i < 4; ++i)
            values[size_t(i)] = i < count ? quint32(value(masksOffset + i * 4, 4, false)) : 0;
        showInHexadecimal();
    }

    // QT_TR_NOOP only marks the words for translation; tr() looks them up when a sentence is
    // built.
    const char *channelNames[] = {QT_TR_NOOP("rouge"), QT_TR_NOOP("vert"), QT_TR_NOOP("bleu"), QT_TR_NOOP("alpha")};
    for (int i = 0; i < 4; ++i) {
        Mask mask;
        // The loop index serves as channel number, so values, names and Mask::Channel must keep
        // the same order.
        mask.channel = Mask::Channel(i);
        mask.mask = values[size_t(i)];
        // An offset of -1 marks a mask that comes from the fixed layout and has no bytes in the
        // file.
        mask.offset = bitFields && i < count ? masksOffset + i * 4 : -1;
        mask.lowestBit = lowestBit(mask.mask);
        mask.width = bitCount(mask.mask);
        // Shifted down to bit 0, an unbroken run has the form 2^n - 1 and shares no bit with its
        // successor. 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0; 0x0500 becomes 5, and 5 & 6 is 4,
        // so it has a gap. The test for 0 comes first because lowestBit is then -1, which is no
        // valid shift.
        mask.gaps = mask.mask != 0 && ((quint64(mask.mask) >> mask.lowestBit) & ((quint64(mask.mask) >> mask.lowestBit) + 1)) != 0;
        // Shifting a 32-bit number by 32 is undefined, hence the test on the depth first; a 32-bit
        // mask cannot exceed such a pixel anyway.
        mask.pastDepth = bits < 32 && (mask.mask >> bits) != 0;
        for (int j = 0; j < 4; ++j)
            mask.overlaps = mask.overlaps || (j != i && (values[size_t(j)] & mask.mask) != 0);
        // Leaves out the alpha channel when the file has no mask for it, so the list then holds
        // three masks.
        if (i == 3 && mask.mask == 0 && mask.offset < 0)
            continue;
        r.masks << mask;
        // Masks of the fixed layout have no field to describe and cannot be at fault, so they skip
        // the rest.
        if (mask.offset < 0)
            continue;
        // Found by offset because the name depends on the header: biRedMask, bV4RedMask,
        // bV5RedMask or RedMask.
        const auto found = std::find_if(r.fields.begin(), r.fields.end(),
                                        [&](const HeaderReport::Field &f) { return f.offset == mask.offset; });
        const int field = found == r.fields.end() ? -1 : int(found - r.fields.begin());
        const QString hexMask = hex(mask.mask, 8);
        const QString channel = tr(channelNames[i]);
        if (found != r.fields.end() && found->value.isValid()) {
            QString &meaning = found->meaning;
            // For 0x03E0 this reads as 5 bits, from bit 5 to bit 9. It is added after an existing
            // meaning, such as the note that the mask follows the header.
            const QString where = mask.mask == 0 ? tr("aucun bit")
                                                 : tr("%1 bits, du bit %2 au bit %3")
                                                       .arg(mask.width)
                                                       .arg(mask.lowestBit)
                                                       .arg(highestBit(mask.mask));
            meaning = meaning.isEmpty() ? where : meaning + QStringLiteral(" ; ") + where;
        }
        // An alpha mask of 0 is normal and means no alpha, so only the three colours are reported.
        if (mask.mask == 0 && i < 3) {
            anomaly("mask-zero",
                    tr("Le masque %1 vaut 0 : Tavrel donne 0 à ce canal dans tous les pixels.").arg(channel), field);
        }
        if (mask.overlaps) {
            anomaly("masks-overlap",
                    tr("Le masque %1 (%2) a des bits en commun avec un autre masque : Tavrel lit chaque canal "
                       "avec son masque entier.")
                        .arg(channel, hexMask),
                    field);
        }
        if (mask.gaps) {
            anomaly("mask-gaps",
                    tr("Le masque %1 (%2) n'a pas ses bits d'un seul tenant : Tavrel lit le canal comme un "
                       "nombre de tous ces bits.")
                        .arg(channel, hexMask),
                    field);
        }
        if (mask.pastDepth) {
            anomaly("mask-past-depth",
                    tr("Le masque %1 (%2) dépasse les %3 bits d'un pixel : Tavrel n'en lit que les bits du pixel.")
                        .arg(channel, hexMask)
                        .arg(bits),
                    field);
        }
    }
}

void Reader::readPalette()
{
    if (r.form == Form::Unknown || m_coding == Coding::Jpeg || m_coding == Coding::Png || r.bitsPerPixel <= 0)
        return;
    const int bits = r.bitsPerPixel;
    HeaderReport::Palette &palette = r.palette;
    // The palette starts after any masks that follow the header, which is why addMasks() has to
    // run first.
    palette.offset = m_headersEnd;
    // OS/2 1.x entries are three bytes; the other forms have a fourth byte, which is not used for
    // the colour.
    palette.entrySize = r.form == Form::Os2V1 ? 3 : 4;
    // The number of colours that the pixels can index, 16 at 4 bits, or 0 when pixels hold colours
    // directly. Such files may still declare a palette through biClrUsed.
    palette.used = bits <= 8 ? qint64(1) << bits : 0;
    palette.declared = m_coloursUsed != 0 ? qint64(m_coloursUsed) : palette.used;
    if (palette.declared == 0)
        return;
    r.hasPalette = true;
    // The palette ends where the pixels start, if they start after it, or else at its declared
    // length, and in both cases at the end of the file. With the palette at 54 and pixels at 118,
    // (118 - 54) / 4 leaves 16 entries even if 256 are declared.
    const qint64 end = std::min(r.pixelOffset >= palette.offset ? r.pixelOffset : palette.offset + palette.declared * palette.entrySize,
                                r.fileSize);
    // The lower bound matters when the file ends before the palette begins, which makes the
    // difference negative.
    palette.present = std::clamp<qint64>((end - palette.offset) / palette.entrySize, 0, palette.declared);
    // Limits the colours loaded, since biClrUsed can be very large; present and declared keep the
    // full counts.
    const qint64 count = std::min<qint64>(palette.present, HeaderReport::Palette::maxColours);
    if (count > 0 && m_file.seek(palette.offset)) {
        const QByteArray entries = m_file.read(count * palette.entrySize);
        const auto *bytes = reinterpret_cast<const uchar *>(entries.constData());
        // Entries are stored as blue, green, red. The loop's condition leaves out a last entry
        // that was read only in part.
        for (int i = 0; i + palette.entrySize <= entries.size(); i += palette.entrySize)
            palette.colours << qRgb(bytes[i + 2], bytes[i + 1], bytes[i]);
    }

    const int coloursField = r.fieldIndex("biClrUsed");
    if (palette.used != 0 && palette.declared > palette.used) {
        anomaly("palette-too-long",
                tr("La palette déclare %1 couleurs (champ biClrUsed) alors que %2 bits par pixel n'en indexent "
                   "que %3 : Tavrel n'en lit que les %3 premières.")
                    .arg(palette.declared)
                    .arg(bits)
                    .arg(palette.used),
                coloursField);
    }
    const qint64 declaredEnd = palette.offset + palette.declared * palette.entrySize;
    // Pixels that start inside the headers are left to checkLayout(), which has its own anomaly
    // for them.
    if (r.pixelOffset >= m_headersEnd && declaredEnd > r.pixelOffset) {
        anomaly("palette-overlaps-pixels",
                tr("La palette de %1 couleurs va jusqu'à l'octet %2, au-delà du début des pixels (champ "
                   "bfOffBits, %3) : Tavrel n'en lit que les %4 couleurs placées avant.")
                    .arg(palette.declared)
                    .arg(declaredEnd)
                    .arg(r.pixelOffset)
                    .arg(std::min(palette.declared, (r.pixelOffset - palette.offset) / palette.entrySize)),
                "bfOffBits");
    }
}

void Reader::readProfile()
{
    ColourSpace &space = r.colourSpace;
    if (space.kind != ColourSpace::Kind::Embedded && space.kind != ColourSpace::Kind::Linked)
        return;
    const int field = r.fieldIndex("bV5ProfileData");
    // The profile must lie whole inside the file and start after the headers and masks. An overlap
    // with the palette or the pixels is not refused here; addRanges() marks it.
    const bool inFile = space.profileSize > 0 && space.profileOffset >= m_headersEnd
                        && space.profileOffset + space.profileSize <= r.fileSize;
    if (!inFile) {
        anomaly("profile-out-of-file",
                tr("Le profil (champs bV5ProfileData et bV5ProfileSize) occupe les octets %1 à %2, hors des "
                   "%3 octets du fichier ou dans ses en-têtes : Tavrel l'ignore et affiche les couleurs "
                   "telles quelles.")
                    .arg(space.profileOffset)
                    .arg(space.profileOffset + space.profileSize)
                    .arg(r.fileSize),
                field);
    }
    // A linked profile gets its own anomaly even when its name lies outside the file, and the name
    // in the sentence is then empty.
    if (space.kind == ColourSpace::Kind::Linked) {
        if (inFile && m_file.seek(space.profileOffset)) {
            const QByteArray name = m_file.read(std::min(space.profileSize, linkedNameLimit));
            // The name ends at its first NUL, or takes all the bytes read when there is none.
            const QByteArray bytes = name.left(name.indexOf('\0') < 0 ? name.size() : name.indexOf('\0'));
            // Written in the writer's code page: UTF-8 when it reads as such,
            // else taken as Latin-1, which the Western code pages extend.
            space.linkedFileName = QString::fromUtf8(bytes);
            // fromUtf8() puts this character in place of invalid bytes, so its presence means that
            // the name was not UTF-8.
            if (space.linkedFileName.contains(QChar::ReplacementCharacter))
                space.linkedFileName = QString::fromLatin1(bytes);
        }
        anomaly("linked-profile",
                tr("Le profil de couleur est lié : le fichier nomme « %1 », que Tavrel n'ouvre pas ; il affiche "
                   "les couleurs telles quelles.")
                    .arg(space.linkedFileName),
                field);
        return;
    }
    // A profile over the size limit is not read, so its validity and description stay at their
    // defaults and no anomaly is raised.
    if (inFile && space.profileSize <= profileSizeLimit && m_file.seek(space.profileOffset)) {
        const QByteArray profile = m_file.read(space.profileSize);
        space.profileValid = QColorSpace::fromIccProfile(profile).isValid();
        space.profileDescription = iccDescription(profile);
    }
}

void Reader::checkLayout()
{
    if (r.form == Form::Unknown)
        return;
    const int offsetField = r.fieldIndex("bfOffBits");
    // Returns after this anomaly, as the next one does: without a usable start, comparing pixel
    // sizes would only add misleading reports.
    if (r.pixelOffset < m_headersEnd) {
        anomaly("pixel-offset-inside-headers",
                tr("Le début des pixels (champ bfOffBits, %1) tombe dans les en-têtes, qui vont jusqu'à "
                   "l'octet %2 : Tavrel n'affiche pas l'image.")
                    .arg(r.pixelOffset)
                    .arg(m_headersEnd),
                offsetField);
        return;
    }
    // A start exactly at the end of the file is accepted only if no pixel bytes are expected, for
    // instance a stream with no declared size.
    if (r.pixelOffset > r.fileSize || (r.pixelOffset == r.fileSize && r.pixelDataImplied > 0)) {
        anomaly("pixel-offset-past-end",
                tr("Le début des pixels (champ bfOffBits, %1) est au-delà de la fin du fichier (%2 octets) : "
                   "Tavrel n'affiche pas l'image.")
                    .arg(r.pixelOffset)
                    .arg(r.fileSize),
                offsetField);
        return;
    }
    const int sizeField = r.fieldIndex("biSizeImage");
    const bool rows = m_coding == Coding::Rows || m_coding == Coding::BitFields;
    // Only rows have a size that can be computed and compared. A biSizeImage of 0 means "not
    // given" and is no mismatch.
    if (rows && m_imageSize != 0 && m_imageSize != r.pixelDataImplied && r.rowSize > 0) {
        anomaly("image-size-mismatch",
                tr("La taille des pixels (champ biSizeImage) vaut %1 octets alors que les lignes en prennent %2 : "
                   "Tavrel s'en tient aux lignes.")
                    .arg(m_imageSize)
                    .arg(r.pixelDataImplied),
                sizeField);
    }
    if (r.pixelDataPresent < r.pixelDataImplied) {
        // The division counts whole rows only: 100 bytes of 32-byte rows are reported as 3 rows.
        if (rows && r.rowSize > 0) {
            anomaly("pixel-data-short",
                    tr("Les pixels s'arrêtent avec le fichier après %1 lignes entières sur %2 (%3 octets sur %4) : "
                       "Tavrel laisse transparentes les lignes absentes.")
                        .arg(r.pixelDataPresent / r.rowSize)
                        .arg(qAbs(r.height))
                        .arg(r.pixelDataPresent)
                        .arg(r.pixelDataImplied),
                    offsetField);
        } else {
            // Compressed data reaches this point only with a declared size, because without one
            // the implied size is what the file holds and cannot be short.
            anomaly("pixel-data-short",
                    tr("La taille des pixels (champ biSizeImage) annonce %1 octets, mais le fichier n'en contient "
                       "que %2 : Tavrel lit ce qui est là.")
                        .arg(r.pixelDataImplied)
                        .arg(r.pixelDataPresent),
                    sizeField);
        }
    }
}

void Reader::addRanges()
{
    QVector<Range> ranges;
    auto add = [&](Range::Kind kind, const char *key, const QString &name, qint64 offset, qint64 length) {
        Range range{kind, QString::fromLatin1(key), name, offset, length};
        // Counts the bytes of the range that the file holds: 0 for a range past the end, less than
        // its length for a cut one. The length must not be negative, since std::clamp needs
        // ordered bounds.
        range.present = std::clamp<qint64>(r.fileSize - offset, 0, length);
        ranges << range;
    };
    add(Range::Kind::FileHeader, "file-header", tr("En-tête du fichier"), 0, fileHeaderSize);
    add(Range::Kind::InfoHeader, "info-header", tr("En-tête d'informations %1").arg(r.formName), fileHeaderSize,
        r.headerSize);
    if (m_headersEnd > m_headerEnd)
        add(Range::Kind::Masks, "masks", tr("Masques"), m_headerEnd, m_headersEnd - m_headerEnd);
    if (r.form != Form::Unknown && r.hasPalette) {
        add(Range::Kind::Palette, "palette",
            tr("Palette (%1 × %2 octets)").arg(r.palette.declared).arg(r.palette.entrySize), r.palette.offset,
            r.palette.declared * r.palette.entrySize);
    }
    const QString pixelsName = m_coding == Coding::Jpeg  ? tr("Flux JPEG")
                               : m_coding == Coding::Png ? tr("Flux PNG")
                               : isStream(m_coding)      ? tr("Pixels (flux compressé)")
                                                         : tr("Pixels");
    if (r.form == Form::Unknown) {
        // addInfoHeader() returned early for this form, so no pixel size was computed; the rest of
        // the file stands in for it.
        add(Range::Kind::PixelData, "pixel-data", pixelsName, r.pixelOffset, std::max<qint64>(0, r.fileSize - r.pixelOffset));
    } else {
        add(Range::Kind::PixelData, "pixel-data", pixelsName, r.pixelOffset, r.pixelDataImplied);
    }
    const ColourSpace &space = r.colourSpace;
    // An embedded or linked profile is listed even when readProfile() found it outside the file;
    // its present count then shows what is there.
    if (space.kind == ColourSpace::Kind::Embedded)
        add(Range::Kind::Profile, "profile", tr("Profil ICC incorporé"), space.profileOffset, space.profileSize);
    else if (space.kind == ColourSpace::Kind::Linked)
        add(Range::Kind::LinkedProfileName, "linked-profile-name", tr("Nom du profil lié"), space.profileOffset,
            space.profileSize);
    // The sweep below needs rising offsets. Being stable, the sort keeps ranges with the same
    // offset in the order they were added above.
    std::stable_sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.offset < b.offset; });

    // The furthest byte covered so far. If the headers end at 54 and the pixels start at 70, the
    // sweep adds a gap of 16 bytes at 54.
    qint64 end = 0;
    for (Range &range : ranges) {
        // No gap is made past the end of the file, and one that would cross it is cut there.
        if (range.offset > end && end < r.fileSize) {
            Range gap{Range::Kind::Gap, QStringLiteral("gap"), tr("Octets inutilisés"), end,
                      std::min(range.offset, r.fileSize) - end};
            gap.present = gap.length;
            r.ranges << gap;
        }
        range.overlaps = range.offset < end;
        r.ranges << range;
        // Takes the maximum because a range can lie wholly inside an earlier, longer one and must
        // not move the end back.
        end = std::max(end, range.offset + range.length);
    }
    // What remains lies after every listed range, so it gets a range of its own and an anomaly
    // with its start.
    if (end < r.fileSize) {
        Range after{Range::Kind::After, QStringLiteral("after-end"), tr("Octets après la fin"), end, r.fileSize - end};
        after.present = after.length;
        r.ranges << after;
        anomaly("bytes-after-end",
                tr("Le fichier compte %1 octets après la fin des pixels et des profils, à partir de l'octet %2 : "
                   "Tavrel les ignore.")
                    .arg(after.length)
                    .arg(end));
    }
}

} // namespace

bool HeaderReport::read(QIODevice &file, HeaderReport *report, QString *error)
{
    // Filled as a local copy first, so that *report stays untouched when reading fails.
    HeaderReport r;
    // Devices other than a QFile have no file name, so fileName is left as it is for them.
    if (const auto *named = qobject_cast<QFile *>(&file))
        r.fileName = QFileInfo(named->fileName()).fileName();
    QString reason;
    if (!Reader(file, r).read(&reason)) {
        // The error pointer may be null here; the Reader itself gets a local string because it
        // writes without checking.
        if (error)
            *error = reason;
        return false;
    }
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
    // Set from the path that was asked for, whatever name the opened file gave above.
    report->fileName = QFileInfo(path).fileName();
    return true;
}

// A linear search that returns the first match, or -1, which anomalies use for "no field".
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
    // The family is worked out again from the form, because the Reader that knew it exists only
    // while the headers are read.
    const bool os2 = form == Form::Os2V1 || form == Form::Os2V2;
    return form != Form::Unknown && isStream(codingOf(compression, os2));
}

// Walks the pixel data that the header pass leaves alone. It returns false only when cancelled,
// and then adds no anomaly and does not mark the stream as checked, so it can be started again. A
// completed run appends to the anomaly list, so it should be run once per report.
bool HeaderReport::checkStream(QIODevice &file, const std::function<bool()> &cancelled)
{
    const bool os2 = form == Form::Os2V1 || form == Form::Os2V2;
    const Coding coding = codingOf(compression, os2);
    // Requires a usable size, depth and pixel start, taken from the header fields, before any
    // pixel data is walked.
    const bool readable = form != Form::Unknown && width > 0 && height != 0
                          && pixelOffset >= 0 && pixelOffset < fileSize && depthAllowed(coding, bitsPerPixel);
    // Rows of indices are read only when the palette may be too short for them.
    const bool indices = coding == Coding::Rows && bitsPerPixel <= 8 && rowSize > 0 && rowSize <= rowSizeLimit
                         && hasPalette && palette.present < palette.used;
    PixelDataWalk walk;
    // Streams with a negative height are not walked; the top-down-stream anomaly already covers
    // them.
    if (readable && (coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24) && height > 0)
        walk = PixelDataWalk::runLengths(file, *this, cancelled);
    else if (readable && coding == Coding::Huffman1D && height > 0)
        walk = PixelDataWalk::huffman(file, *this, cancelled);
    else if (readable && indices)
        walk = PixelDataWalk::indices(file, *this, cancelled);
    else {
        // Nothing to walk still counts as checked, so callers need not tell the cases apart.
        m_streamChecked = true;
        return true;
    }
    if (walk.cancelled)
        return false;
    m_streamChecked = true;

    const int offsetField = fieldIndex(QStringLiteral("bfOffBits"));
    // At most one of the two endings is reported, and stopping before the last row takes
    // precedence over a missing end code.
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
    // Entries beyond what the depth can index do not count, nor do declared ones that the file
    // lacks. With 10 colours, a highest index of 12 raises the anomaly, and one of 9 does not.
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
