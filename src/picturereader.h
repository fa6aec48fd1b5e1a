#ifndef PICTUREREADER_H
#define PICTUREREADER_H

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QSize>
#include <QString>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Reads, from a file already open, the part of its picture that an area of
// the given size shows from its top-left corner.
class PictureReader
{
    Q_DECLARE_TR_FUNCTIONS(PictureReader)

public:
    PictureReader(QIODevice &file, const QSize &area);

    // The visible part of the picture, or a null image when none can be
    // shown; errorString() then says why, in French.
    QImage read();
    QString errorString() const { return m_error; }

    // A picture that would take more memory than this once decoded, at
    // 32 bits a pixel, is refused before it is decoded.
    static constexpr qint64 decodedSizeLimit = qint64(256) << 20;

private:
    QByteArray readHeaders();
    QImage readVisibleRows(const QByteArray &headers);
    QImage readWhole(const QByteArray &headers);
    QString unreadableReason(bool knownFormat, const QByteArray &headers) const;

    QIODevice &m_file;
    QSize m_area;
    QString m_error;
};

#endif // PICTUREREADER_H
