#ifndef PICTURESOURCE_H
#define PICTURESOURCE_H

#include "bitmapdecoder.h"
#include "bitmapformat.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A picture that the view shows, read from its file again for each part the
// view needs: a bitmap's own rows or stream, or the toolkit's decode of any
// other picture. Used from one thread at a time.
class PictureSource
{
    Q_DECLARE_TR_FUNCTIONS(PictureSource)

public:
    // What a part's pixels are: colours, and for a palette stream the
    // stored indices too, as 0xff000000 | index (0 where undefined).
    struct Part
    {
        QImage colours;
        QImage indices;
    };

    // Opens the file read at `path`, of the given size and time. False,
    // with the reason, when it is no longer that file or shows no picture.
    // `decoded` is the toolkit's decode of the whole picture when the open
    // made one; without it, the first read() decodes the picture.
    bool open(const QString &path, qint64 size, const QDateTime &modified, QString *error,
              const QImage &decoded = QImage());
    // The same for the file at `path` as it is now.
    bool open(const QString &path, QString *error);

    QSize size() const { return m_size; }
    // Whether the picture is a bitmap read by the program, not the toolkit.
    bool isBitmap() const { return !m_toolkit; }
    bool storesIndices() const;
    const BitmapFormat &format() const { return m_format; }
    // Where reads have found a run-length or Huffman stream's rows; null
    // for other pictures. Safe to look at while another thread reads.
    const StreamIndex *streamIndex() const { return m_index.get(); }

    // The grid's pixels; a null part when cancelled (an empty `cancelled`
    // never is), or when the file has changed since it was opened (`error`
    // then says so). The colours of a bitmap take the memory of `memory`
    // when it fits them, and the indices of a palette stream that of
    // `indexMemory`.
    Part read(const SampleGrid &grid, const std::function<bool()> &cancelled, QString *error,
              QImage memory = QImage(), QImage indexMemory = QImage());

    // Whether read() gives a bitmap's colours as stored, in its own colour
    // space, rather than converted to sRGB as the view shows them.
    void setStoredColours(bool stored) { m_storedColours = stored; }
    // A bitmap's own colour space: its embedded ICC profile; invalid when none.
    const QColorSpace &colourSpace() const { return m_space; }

    // Whether a bitmap's rows store more than 8 bits a channel: 64 bits a
    // pixel, or a mask wider than 8 bits.
    bool storesWideChannels() const;
    // `count` whole rows of such a bitmap from row `first` as shown, at 16
    // bits a channel (RGBA64) by the same rules as read(), in its own colour
    // space; pixels that the file does not hold are 0. A null image when the
    // file has changed since it was opened (`error` then says so).
    QImage readWide(qint64 first, int count, QString *error);

    // The value that an uncompressed bitmap stores for a pixel; none when
    // the file does not hold it.
    std::optional<quint64> storedValue(qint64 x, qint64 y);

private:
    bool changed() const;
    static QString changedReason();
    bool decodeWhole(QString *error);
    QImage sampleWhole(const SampleGrid &grid);

    QFile m_file;
    qint64 m_fileSize = 0;
    QDateTime m_modified;
    BitmapFormat m_format;
    // The same bitmap with palette entries that are their own indices.
    BitmapFormat m_indexFormat;
    std::unique_ptr<StreamIndex> m_index;
    QColorSpace m_space;
    bool m_storedColours = false;
    // The toolkit's whole decode, for pictures that are not read here.
    bool m_toolkit = false;
    QImage m_whole;
    QSize m_size;
};

#endif // PICTURESOURCE_H
