#ifndef PICTUREOPENEDEVENT_H
#define PICTUREOPENEDEVENT_H

#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QString>

// Sent to the main window once it has read a file and shown its picture, or
// why the picture cannot be shown, so that what watches the window can
// follow. The file's size and time tell whether it is still the file read;
// the toolkit's decode of the whole picture, when the open made one, spares
// a second.
class PictureOpenedEvent : public QEvent
{
public:
    PictureOpenedEvent(const QString &path, qint64 size, const QDateTime &modified,
                       const QImage &decoded = QImage()) :
        QEvent(type()),
        m_path(path),
        m_size(size),
        m_modified(modified),
        m_decoded(decoded)
    {
    }

    static Type type()
    {
        static const Type registered = Type(registerEventType());
        return registered;
    }

    QString path() const { return m_path; }
    qint64 size() const { return m_size; }
    QDateTime modified() const { return m_modified; }
    QImage decoded() const { return m_decoded; }

private:
    QString m_path;
    qint64 m_size;
    QDateTime m_modified;
    QImage m_decoded;
};

#endif // PICTUREOPENEDEVENT_H
