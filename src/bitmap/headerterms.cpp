/*
 * Turns the raw numbers of a bitmap header into forms, codings and French wording, and measures
 * colour masks bit by bit. A header's size gives its form, the form tells whether it is an OS/2
 * one, and that answer decides how a compression value is read. The coding found then settles
 * which depths fit and whether the data is a stream. The functions keep no state, and values they
 * do not know give an Unknown form or coding, not a failure.
 */
#include "headerterms.h"

#include <QCoreApplication>

namespace HeaderTerms {

namespace {

const int os2V1HeaderSize = 12;
const int longestHeaderSize = 124;

using Form = HeaderReport::Form;

// Uses the context that HeaderFields declares for its own tr(), so both look their texts up in the
// same place.
QString tr(const char *text)
{
    return QCoreApplication::translate("HeaderReport", text);
}

// The excluded sizes are Windows forms inside the OS/2 2.x range. formOf() matches them first; the
// exclusions keep the answer right without that order.
bool isOs2V2HeaderSize(quint32 size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

bool isPixelDepth(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32
           || bits == 64;
}

} // namespace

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
        // Sizes such as 16, 48 or 64 end here as OS/2 2.x; 13, 65 or 125 are unknown.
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

bool isOs2(Form form)
{
    return form == Form::Os2V1 || form == Form::Os2V2;
}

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
        // From 3 on the two families part: 3 is Huffman 1D in OS/2 but bit fields in Windows.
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
        // Values 3 and 6 share one coding, so only the raw value tells which name applies.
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
    // JPEG, PNG and unknown codings set no limit here, so no depth is refused for them.
    return true;
}

QString depthName(int bits)
{
    return bits == 1 ? tr("1 bit par pixel") : tr("%1 bits par pixel").arg(bits);
}

bool isStream(Coding coding)
{
    return coding == Coding::Rle8 || coding == Coding::Rle4 || coding == Coding::Rle24
           || coding == Coding::Huffman1D;
}

int lowestBit(quint32 mask)
{
    // Without this test the loop below would find no set bit and shift by 32 or more, which is
    // undefined.
    if (mask == 0)
        return -1;
    int bit = 0;
    while (!(mask >> bit & 1))
        ++bit;
    return bit;
}

// Counts the shifts that empty the mask, less one: 0x00FF0000 takes 24, giving 23. An empty mask
// leaves -1.
int highestBit(quint32 mask)
{
    int bit = -1;
    for (; mask; mask >>= 1)
        ++bit;
    return bit;
}

int bitCount(quint32 mask)
{
    int count = 0;
    // Each pass clears the lowest bit set, so 0xF800 takes five passes.
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

QString hex(quint64 value, int digits)
{
    // toUpper() also raises the x of the prefix, so it is put back. `digits` is a least width: a
    // longer value is not cut.
    return QStringLiteral("0x%1").arg(value, digits, 16, QLatin1Char('0')).toUpper().replace("0X", "0x");
}

} // namespace HeaderTerms
