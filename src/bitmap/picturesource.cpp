/*
 * Keeps a picture's file open and produces from it the pixels that a sampling grid asks for.
 * open() must succeed first: it settles whether the picture goes through BitmapDecoder or is
 * decoded whole by PictureReader, and that choice steers the later calls. The decoder goes back to
 * the file for each part, with one stream index kept between reads, whereas a whole decode is held
 * and sampled from memory. Before going back to the file, reads compare its size and time with
 * those recorded at open, so that parts shown together come from the same contents.
 */
#include "picturesource.h"

#include "picturereader.h"
#include "pixelcolours.h"
#include "pixelplace.h"
#include "regularfile.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Codings whose decoded pixels are palette indices, so that read() can decode the indices first
// and colour them afterwards.
bool isPaletteStream(BitmapFormat::Coding coding)
{
    return coding == BitmapFormat::Coding::Rle8 || coding == BitmapFormat::Coding::Rle4
           || coding == BitmapFormat::Coding::Huffman1D;
}

} // namespace

bool PictureSource::open(const QString &path, QString *error)
{
    const QFileInfo info(path);
    return open(path, info.size(), info.lastModified(), error);
}

bool PictureSource::open(const QString &path, qint64 size, const QDateTime &modified, QString *error,
                         const QImage &decoded)
{
    if (!RegularFile::open(m_file, path, error))
        return false;
    // Recorded before changed() is called, as it compares the open file with these two members. A
    // file altered between the caller's look at it and this open is refused here.
    m_fileSize = size;
    m_modified = modified;
    if (changed()) {
        *error = changedReason();
        return false;
    }

    // A header that cannot be used, damaged or unsupported, takes the toolkit branch too: no size
    // comes from it, so decodeWhole() runs and PictureReader supplies the reason.
    const BitmapFormat::Status status = BitmapFormat::read(m_file, &m_format);
    const bool ownCoding = status == BitmapFormat::Status::Read && m_format.coding != BitmapFormat::Coding::Jpeg
                           && m_format.coding != BitmapFormat::Coding::Png;
    if (!ownCoding) {
        // Pictures that the toolkit decodes are held whole, within its size
        // limit: the open's decode, or one made on the first read.
        m_toolkit = true;
        m_whole = decoded;
        m_size = decoded.isNull() ? PictureReader(m_file, QSize()).toolkitPictureSize() : decoded.size();
        // The size is still empty when the headers did not tell it. decodeWhole() then has no size
        // to compare with, and the decoded image sets it; otherwise the decode waits for the first
        // read().
        if (m_size.isEmpty() && decodeWhole(error))
            m_size = m_whole.size();
        return !m_size.isEmpty();
    }

    m_size = QSize(int(m_format.width), int(m_format.height));
    m_space = PictureReader::colourSpaceOf(m_file, m_format);
    // Decoding with this palette gives indices in place of colours: at 4 bits a pixel it has 16
    // entries, 0xff000000 to 0xff00000f. The full alpha tells a stored index 0 from a pixel that
    // the stream leaves undefined, which is 0.
    if (isPaletteStream(m_format.coding)) {
        m_indexFormat = m_format;
        m_indexFormat.palette.clear();
        for (uint index = 0; index < (1u << m_format.bitsPerPixel); ++index)
            m_indexFormat.palette << (0xff000000u | index);
    }
    // The place of a pixel in plain rows is computed from its coordinates, so they need no index.
    // In a coded stream a row's start is known only once found, and the index keeps it from one
    // read to the next.
    if (m_format.coding != BitmapFormat::Coding::Rows)
        m_index = std::make_unique<StreamIndex>(m_format.pixelOffset, m_format.height);
    return true;
}

bool PictureSource::storesIndices() const
{
    // The coding alone is not enough: m_format is also filled for pictures that the toolkit
    // decodes.
    return isBitmap() && isPaletteStream(m_format.coding);
}

QString PictureSource::changedReason()
{
    return tr("Le fichier a changé depuis son ouverture : ouvrez-le de nouveau pour le voir tel qu'il est.");
}

bool PictureSource::changed() const
{
    return m_file.size() != m_fileSize || m_file.fileTime(QFileDevice::FileModificationTime) != m_modified;
}

PictureSource::Part PictureSource::read(const SampleGrid &grid, const std::function<bool()> &cancelled,
                                        QString *error, QImage memory, QImage indexMemory)
{
    // Once held, the whole picture is served from memory without looking at the file again;
    // changed() is consulted only when it has yet to be decoded. Neither `cancelled` nor the two
    // memory images are used on this path.
    if (m_toolkit) {
        if (m_whole.isNull() && !decodeWhole(error))
            return {};
        return {sampleWhole(grid), {}};
    }
    if (changed()) {
        *error = changedReason();
        return {};
    }

    Part part;
    if (storesIndices()) {
        BitmapDecoder decoder(m_file, m_indexFormat, grid);
        decoder.setIndex(m_index.get());
        decoder.setCancelled(cancelled);
        decoder.setImage(std::move(indexMemory));
        part.indices = decoder.decode();
        if (part.indices.isNull())
            return {};
        // A colour for every index a byte holds, so that the loop over the
        // part's pixels takes each without a check: it was a fifth of a view.
        const PixelColours colours(m_format);
        // Sized for a whole byte rather than for the palette: a 16-colour bitmap fills entries 16
        // to 255 with fromIndex()'s opaque black.
        std::array<QRgb, 256> colourOf;
        for (uint index = 0; index < colourOf.size(); ++index)
            colourOf[index] = colours.fromIndex(index);
        part.colours = std::move(memory);
        // The caller's image is reused only if size and format both match, since the loop below
        // writes a 32-bit value for every pixel of the indices.
        if (part.colours.size() != part.indices.size() || part.colours.format() != QImage::Format_ARGB32)
            part.colours = QImage(part.indices.size(), QImage::Format_ARGB32);
        const int width = part.indices.width();
        for (int y = 0; y < part.indices.height(); ++y) {
            const auto *indices = reinterpret_cast<const QRgb *>(part.indices.constScanLine(y));
            auto *pixels = reinterpret_cast<QRgb *>(part.colours.scanLine(y));
            // For example 0xff000005 has alpha 255 and takes colourOf[5], while an undefined 0 has
            // alpha 0 and stays transparent instead of taking the colour of index 0.
            for (int x = 0; x < width; ++x)
                pixels[x] = qAlpha(indices[x]) ? colourOf[indices[x] & 0xff] : 0;
        }
    } else {
        BitmapDecoder decoder(m_file, m_format, grid);
        decoder.setIndex(m_index.get());
        decoder.setCancelled(cancelled);
        decoder.setImage(std::move(memory));
        part.colours = decoder.decode();
        // A null image has two meanings here, so the cancellation is asked again to tell them
        // apart. The function is tested before the call because calling an empty std::function
        // throws.
        if (part.colours.isNull()) {
            if (cancelled && cancelled())
                return {};
            // None of the grid's rows is in the file.
            part.colours = QImage(grid.size(), QImage::Format_ARGB32);
            part.colours.fill(Qt::transparent);
        }
    }
    // Done last, for both branches, on the colours only: the indices keep their stored values.
    // Without a valid profile the call changes nothing.
    if (!m_storedColours)
        PictureReader::convertToSrgb(m_space, &part.colours);
    return part;
}

bool PictureSource::storesWideChannels() const
{
    // Pixels of 64 bits are tested apart because hasWideMask() looks at masks only for 16 and 32
    // bits.
    return isBitmap() && m_format.coding == BitmapFormat::Coding::Rows
           && (m_format.bitsPerPixel == 64 || PixelColours::hasWideMask(m_format));
}

// Call only when storesWideChannels() is true: the row arithmetic needs pixels of 16, 32 or 64
// bits, and below 8 bits bytesPerPixel would be 0 and divide by zero.
QImage PictureSource::readWide(qint64 first, int count, QString *error)
{
    if (changed()) {
        *error = changedReason();
        return {};
    }
    QImage rows(m_size.width(), count, QImage::Format_RGBA64);
    if (rows.isNull()) {
        *error = tr("Mémoire insuffisante pour lire %1 lignes de %2 pixels.").arg(count).arg(m_size.width());
        return {};
    }
    // Filled first, since rows that cannot be reached and pixels cut off by the file's end are
    // skipped below and must read as 0.
    rows.fill(Qt::transparent);
    const int bits = m_format.bitsPerPixel;
    // The bytes that hold pixels, without the row's padding: 3 pixels of 16 bits are 48 bits, (48
    // + 7) / 8 = 6 bytes.
    const qint64 length = (m_format.width * bits + 7) / 8;
    const PixelColours colours(m_format);
    const int bytesPerPixel = bits / 8;
    QByteArray bytes;
    for (int y = 0; y < count; ++y) {
        if (!m_file.seek(PixelPlace::inRows(m_format, 0, first + y).offset))
            continue;
        // May return fewer bytes than asked near the file's end: 10 bytes of 32-bit pixels give 2
        // complete pixels, and the remaining 2 bytes are ignored.
        bytes = m_file.read(length);
        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        auto *pixels = reinterpret_cast<QRgba64 *>(rows.scanLine(y));
        // Only the pixels whose bytes are all there.
        const int complete = int(std::min<qint64>(m_format.width, bytes.size() / bytesPerPixel));
        if (bits == 64) {
            for (int x = 0; x < complete; ++x)
                pixels[x] = PixelColours::fromLinear64Wide(data + x * 8);
        } else {
            colours.fromMaskedRowWide(data, bits, pixels, complete);
        }
    }
    return rows;
}

bool PictureSource::decodeWhole(QString *error)
{
    if (changed()) {
        *error = changedReason();
        return false;
    }
    // Earlier reads may have left the file at any position.
    if (!m_file.seek(0))
        return false;
    // An area as large as an int allows makes the visible part the whole picture, so nothing is
    // cropped.
    PictureReader reader(m_file, QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
    m_whole = reader.read();
    // The decode must have the size already given out by size(): grids are made for that size, and
    // sampleWhole() indexes the scan lines without checking columns against the width.
    if (m_whole.isNull() || (!m_size.isEmpty() && m_whole.size() != m_size)) {
        *error = m_whole.isNull() ? reader.errorString() : PictureReader::damagedReason();
        // Dropped so that a later read() tries again rather than sampling a refused image.
        m_whole = QImage();
        return false;
    }
    return true;
}

// Copies one source pixel for each grid point, without blending: columns 0, 4, 8 give a part 3
// pixels wide. The picture must be held already and the grid must lie inside it.
QImage PictureSource::sampleWhole(const SampleGrid &grid)
{
    // Converted here, on the reading thread, and once.
    if (m_whole.format() != QImage::Format_ARGB32)
        m_whole.convertTo(QImage::Format_ARGB32);

    QImage part(grid.size(), QImage::Format_ARGB32);
    for (int y = 0; y < part.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(m_whole.constScanLine(int(grid.rows.at(y))));
        auto *to = reinterpret_cast<QRgb *>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x)
            to[x] = from[grid.columns.at(x)];
    }
    return part;
}

std::optional<quint64> PictureSource::storedValue(qint64 x, qint64 y)
{
    // The file is queried last, so a position outside the picture is turned away without that
    // cost.
    if (!isBitmap() || m_format.coding != BitmapFormat::Coding::Rows || x < 0 || y < 0 || x >= m_size.width()
        || y >= m_size.height() || changed())
        return std::nullopt;
    const int bits = m_format.bitsPerPixel;
    const PixelPlace place = PixelPlace::inRows(m_format, x, y);
    const int length = (bits + 7) / 8;
    if (!m_file.seek(place.offset))
        return std::nullopt;
    const QByteArray bytes = m_file.read(length);
    if (bytes.size() < length)
        return std::nullopt;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    switch (bits) {
    case 16:
        return qFromLittleEndian<quint16>(data);
    case 24:
        // No integer type has 24 bits, so the value is put together lowest byte first: bytes 0x10,
        // 0x20, 0x30 give 0x302010.
        return quint64(data[0]) | quint64(data[1]) << 8 | quint64(data[2]) << 16;
    case 32:
        return qFromLittleEndian<quint32>(data);
    case 64:
        return qFromLittleEndian<quint64>(data);
    default:
        // Several pixels may share the byte: with 4 bits and a byte of 0xA7, lowestBit 4 gives 0xA
        // and lowestBit 0 gives 7.
        return (data[0] >> place.lowestBit) & ((1u << bits) - 1);
    }
}
