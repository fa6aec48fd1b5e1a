#ifndef PICTUREREADER_H
#define PICTUREREADER_H

#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

QT_BEGIN_NAMESPACE
class QColorSpace;
class QIODevice;
class QImageReader;
QT_END_NAMESPACE

struct BitmapFormat;

// Reads, from a file already open, the part of its picture that an area of
// the given size shows from its top-left corner. Bitmaps are read by the
// program's own reader; other formats, and the JPEG or PNG stream inside a
// bitmap, by the toolkit's.
class PictureReader
{
    Q_DECLARE_TR_FUNCTIONS(PictureReader)

public:
    PictureReader(QIODevice &file, const QSize &area);

    // The visible part of the picture, or a null image when none can be
    // shown; errorString() then says why, in French.
    QImage read();
    QString errorString() const { return m_error; }
    // The toolkit's decode of the whole picture, when read() made one (of a
    // picture that the toolkit cannot clip, or that the area holds whole):
    // the view shows it rather than decode the file again.
    QImage wholePicture() const { return m_whole; }

    // The size of a picture that the toolkit decodes, from its headers; an
    // invalid size for a bitmap of the program's own, or when the toolkit
    // cannot tell it without decoding.
    QSize toolkitPictureSize();
    static QString damagedReason();

    // A picture that the toolkit would take more memory than this to decode,
    // at 32 bits a pixel, is refused before it is decoded.
    static constexpr qint64 decodedSizeLimit = qint64(256) << 20;

    // The colour space of a bitmap's own ICC profile; an invalid one when
    // it has none, or one that the toolkit cannot read or that is too long.
    static QColorSpace colourSpaceOf(QIODevice &file, const BitmapFormat &format);
    // Colours of that space become sRGB; pixels that the file does not
    // define stay 0. An invalid space leaves them as they are.
    static void convertToSrgb(const QColorSpace &space, QImage *image);

private:
    QImage readBitmap(const BitmapFormat &format);
    QImage readEmbedded(const BitmapFormat &format);
    QImage readWithToolkit(QImageReader &reader);

    QIODevice &m_file;
    QSize m_area;
    QString m_error;
    QImage m_whole;
};

#endif // PICTUREREADER_H
