/*
 * Reads the headers at the start of a bitmap file into one BitmapFormat: size, coding, masks,
 * palette and the place of an ICC profile. The steps run in file order because each gives the next
 * its bounds: the header size decides how fields and compression are read, the masks can push back
 * the end of the headers, and the palette lies between that end and the pixel offset. The work is
 * done on a local description that reaches the caller only on success, so a failed read leaves the
 * caller's one as it was.
 */
#include "bitmapformat.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace {

const int fileHeaderSize = 14;
const int os2V1HeaderSize = 12;
const int longestHeaderSize = 124;
// Where the masks are in the file, inside the longer headers or right after
// a 40-byte one.
const int masksOffset = 54;

enum Compression : quint32 {
    None = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFieldsOrHuffman = 3,
    JpegOrRle24 = 4,
    Png = 5,
    AlphaBitFields = 6,
};

// The colour space type of a 124-byte header whose ICC profile is stored in
// the file ('MBED').
const quint32 profileEmbedded = 0x4D424544;

// Sizes 40, 52 and 56 fall in this range but are Windows headers. The answer matters beyond the
// name, as compression 3 and 4 mean different codings in the two families.
bool isOs2V2HeaderSize(quint32 size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

bool isKnownHeaderSize(quint32 size)
{
    return size == os2V1HeaderSize || (size >= 16 && size <= 64) || size == 108
           || size == longestHeaderSize;
}

bool isPixelDepth(int bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32
           || bits == 64;
}

// The header's fields, offsets counted from the start of the information
// header; fields past a short header read as 0.
class InfoHeader
{
public:
    explicit InfoHeader(const QByteArray &bytes) : m_bytes(bytes) {}
    quint16 u16(int offset) const { return quint16(field(offset, 2)); }
    quint32 u32(int offset) const { return field(offset, 4); }

private:
    quint32 field(int offset, int length) const
    {
        // The whole field must fit, so one cut by the header's end counts as absent. A 16-byte
        // header still holds the depth at 14, but its compression at 16 reads as 0, which is None.
        if (offset + length > m_bytes.size())
            return 0;
        quint32 value = 0;
        // Fields are little-endian, so the highest byte is taken first: 28 00 00 00 in hexadecimal
        // gives 40.
        for (int i = length - 1; i >= 0; --i)
            value = value << 8 | quint8(m_bytes.at(offset + i));
        return value;
    }

    // A reference, so the byte array must outlive this object; a temporary must not be passed in.
    const QByteArray &m_bytes;
};

using Coding = BitmapFormat::Coding;
using Status = BitmapFormat::Status;

// How the pixels are stored, from the compression and the header form; false
// for combinations that no bitmap has.
bool codingOf(quint32 compression, bool os2, int bits, Coding *coding, bool *bitFields)
{
    *bitFields = false;
    // The coding is set even when the depth then turns out wrong, so the outputs count only when
    // this returns true.
    switch (compression) {
    case None:
        *coding = Coding::Rows;
        return isPixelDepth(bits);
    case Rle8:
        *coding = Coding::Rle8;
        return bits == 8;
    case Rle4:
        *coding = Coding::Rle4;
        return bits == 4;
    case BitFieldsOrHuffman:
        *coding = os2 ? Coding::Huffman1D : Coding::Rows;
        *bitFields = !os2;
        return os2 ? bits == 1 : bits == 16 || bits == 32;
    case JpegOrRle24:
        *coding = os2 ? Coding::Rle24 : Coding::Jpeg;
        // The depth is checked for RLE24 alone; an embedded JPEG or PNG passes with whatever depth
        // the header states.
        return !os2 || bits == 24;
    case Png:
        *coding = Coding::Png;
        return !os2;
    case AlphaBitFields:
        *coding = Coding::Rows;
        *bitFields = true;
        return !os2 && (bits == 16 || bits == 32);
    default:
        return false;
    }
}

// The layout for 16 and 32 bits without bit fields: five bits a colour with the top bit unused, or
// eight bits a colour with the top byte unused. The alpha mask is 0 in both.
std::array<quint32, 4> defaultMasks(int bits)
{
    if (bits == 16)
        return {0x7C00, 0x03E0, 0x001F, 0};
    return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
}

} // namespace

BitmapFormat::Status BitmapFormat::read(QIODevice &file, BitmapFormat *format)
{
    if (!file.seek(0))
        return Status::OtherFormat;
    const QByteArray fileHeader = file.read(fileHeaderSize + 4);
    // Tested before the length, so that a short file of another kind is left to others, while one
    // that starts with "BM" and then breaks off counts as damaged.
    if (!fileHeader.startsWith("BM"))
        return Status::OtherFormat;
    if (fileHeader.size() < fileHeaderSize + 4)
        return Status::Damaged;
    const quint32 headerSize = qFromLittleEndian<quint32>(fileHeader.constData() + fileHeaderSize);
    if (!isKnownHeaderSize(headerSize)) {
        // Within the range of header sizes, it is a bitmap with a broken
        // header; past it, a file that merely starts with "BM".
        return headerSize > os2V1HeaderSize && headerSize < longestHeaderSize ? Status::Damaged
                                                                              : Status::Unrecognised;
    }
    // The header's first four bytes, its size, came with the file header; joining them again keeps
    // field offsets counted from the header's start.
    const QByteArray headerBytes = fileHeader.mid(fileHeaderSize) + file.read(headerSize - 4);
    if (headerBytes.size() < int(headerSize))
        return Status::Damaged;
    const InfoHeader header(headerBytes);

    BitmapFormat f;
    f.pixelOffset = qFromLittleEndian<quint32>(fileHeader.constData() + 10);
    const bool os2V1 = headerSize == os2V1HeaderSize;
    const bool os2 = os2V1 || isOs2V2HeaderSize(headerSize);
    qint64 heightField;
    quint32 compression = None;
    quint32 coloursUsed = 0;
    // This form has unsigned 16-bit sizes and no compression field, so its rows are bottom-up and
    // uncompressed.
    if (os2V1) {
        f.width = header.u16(4);
        heightField = header.u16(6);
        f.bitsPerPixel = header.u16(10);
    } else {
        f.width = qint32(header.u32(4));
        heightField = qint32(header.u32(8));
        f.bitsPerPixel = header.u16(14);
        compression = header.u32(16);
        f.pixelDataSize = header.u32(20);
        coloursUsed = header.u32(32);
    }
    // The lowest 32-bit height is refused because its absolute value does not fit in 32 signed
    // bits.
    if (f.width <= 0 || heightField == 0 || heightField == std::numeric_limits<qint32>::min())
        return Status::Damaged;
    f.topDown = heightField < 0;
    f.height = qAbs(heightField);

    bool bitFields = false;
    if (!codingOf(compression, os2, f.bitsPerPixel, &f.coding, &bitFields))
        return Status::Unsupported;
    // Compressed rows run bottom-up only.
    if (f.topDown && f.coding != Coding::Rows && f.coding != Coding::Jpeg && f.coding != Coding::Png)
        return Status::Unsupported;

    qint64 headersEnd = fileHeaderSize + headerSize;
    if (bitFields) {
        // A fourth mask, for alpha, comes with compression 6 or with a header long enough to
        // contain it.
        const int maskCount = compression == AlphaBitFields || headerSize >= 56 ? 4 : 3;
        QByteArray maskBytes = headerBytes.mid(masksOffset - fileHeaderSize, maskCount * 4);
        headersEnd = std::max<qint64>(headersEnd, masksOffset + maskCount * 4);
        // With a 40-byte header no mask is in hand yet and all are read from offset 54. With a
        // 52-byte one and compression 6, three are in hand and the fourth is read from offset 66.
        if (maskBytes.size() < maskCount * 4) {
            if (!file.seek(masksOffset + maskBytes.size()))
                return Status::Damaged;
            maskBytes += file.read(maskCount * 4 - maskBytes.size());
            if (maskBytes.size() < maskCount * 4)
                return Status::Damaged;
        }
        for (int i = 0; i < maskCount; ++i)
            f.masks[size_t(i)] = qFromLittleEndian<quint32>(maskBytes.constData() + i * 4);
    } else if (f.bitsPerPixel == 16 || f.bitsPerPixel == 32) {
        f.masks = defaultMasks(f.bitsPerPixel);
    }
    // This also keeps the room for the palette, computed below, from being negative.
    if (f.pixelOffset < headersEnd)
        return Status::Damaged;

    if (f.bitsPerPixel <= 8 && f.coding != Coding::Jpeg && f.coding != Coding::Png) {
        const int entrySize = os2V1 ? 3 : 4;
        const qint64 fitting = (f.pixelOffset - headersEnd) / entrySize;
        // A stated count of 0 means a full palette, and no count may exceed the depth's range or
        // the room before the pixels. At 8 bits with headers ending at 54 and pixels at 1078,
        // there is room for 1024 / 4 = 256 entries.
        const qint64 count = std::min<qint64>({coloursUsed == 0 ? 1 << f.bitsPerPixel : coloursUsed,
                                               fitting, 1 << f.bitsPerPixel});
        if (!file.seek(headersEnd))
            return Status::Damaged;
        const QByteArray entries = file.read(count * entrySize);
        if (entries.size() < count * entrySize)
            return Status::Damaged;
        for (int i = 0; i < count; ++i) {
            const auto *entry = reinterpret_cast<const uchar *>(entries.constData()) + i * entrySize;
            // Entries are stored blue, green, red; a fourth byte, where present, is ignored and
            // the colour is opaque.
            f.palette.append(qRgb(entry[2], entry[1], entry[0]));
        }
    }

    // The stored offset counts from the information header, hence the 14 bytes added to make it a
    // file offset.
    if (headerSize == longestHeaderSize && header.u32(56) == profileEmbedded) {
        f.profileOffset = fileHeaderSize + qint64(header.u32(112));
        f.profileSize = header.u32(116);
    }
    *format = f;
    return Status::Read;
}
