#ifndef BYTEMAP_H
#define BYTEMAP_H

#include "bitmapdecoder.h"
#include "bitmapformat.h"
#include "headerreport.h"

#include <QCoreApplication>
#include <QRgb>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Joins a bitmap file's bytes to what they mean: the part of the file a
// byte belongs to, the header field or palette entry it is part of, the
// pixel it stores; and a pixel to its bytes. For a run-length or Huffman
// stream, the code that drew (or skipped) a pixel is found when asked, by
// decoding from the nearest row an index notes, never recorded pixel by
// pixel.
class ByteMap
{
    Q_DECLARE_TR_FUNCTIONS(ByteMap)

public:
    // Bytes chosen and what they are.
    struct Selection
    {
        qint64 first = -1; // -1: no byte
        qint64 last = -1;  // inclusive
        QString text;      // "octets 18–21 : Largeur (biWidth) = 127", ...
        // The pixel shown, counted from the top-left corner; -1 when none.
        qint64 x = -1;
        qint64 y = -1;
        int field = -1; // in the report's fields
        int paletteIndex = -1;
        QRgb colour = 0; // of that palette entry

        bool isEmpty() const { return first < 0; }
    };

    ByteMap() = default;
    // `format` is what the headers say about the pixels, when they can be
    // read; without it no byte is a pixel's.
    ByteMap(const HeaderReport &report, const std::optional<BitmapFormat> &format);

    qint64 fileSize() const { return m_report.fileSize; }
    // Whether the pixels are a run-length or Huffman stream, whose codes a
    // pixel's lookup decodes.
    bool hasStream() const;
    const HeaderReport &report() const { return m_report; }
    // The part of the file that the byte at `offset` belongs to, the last
    // named where parts overlap; none past the file's end.
    std::optional<HeaderReport::Range::Kind> kindAt(qint64 offset) const;

    // The bytes of the pixel at column x and row y: its own in stored rows,
    // the code that drew it in a stream. `index`, when given, is where to
    // start decoding a stream.
    Selection ofPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index = nullptr) const;
    // What the byte at `offset` is part of: a field, a palette entry, a
    // pixel, a stream's code, or a part of the file.
    Selection ofByte(QIODevice &file, qint64 offset, const StreamIndex *index = nullptr) const;

    // "octet 54" or "octets 54–57".
    static QString bytesText(qint64 first, qint64 last);

private:
    Selection fieldOrPalette(qint64 offset) const;
    Selection pixelInRows(qint64 x, qint64 y) const;
    Selection byteInRows(qint64 offset) const;
    Selection codeOfPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index) const;
    Selection codeAt(QIODevice &file, qint64 offset, const StreamIndex *index) const;
    Selection huffmanOfPixel(QIODevice &file, qint64 x, qint64 y, const StreamIndex *index) const;
    Selection huffmanAt(QIODevice &file, qint64 offset, const StreamIndex *index) const;
    bool inPixelData(qint64 offset) const;
    qint64 shownRow(qint64 storedRow) const;
    Selection selection(qint64 first, qint64 last, const QString &what) const;

    HeaderReport m_report;
    std::optional<BitmapFormat> m_format;
};

#endif // BYTEMAP_H
