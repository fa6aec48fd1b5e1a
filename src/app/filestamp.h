#ifndef FILESTAMP_H
#define FILESTAMP_H

#include <QDateTime>
#include <QString>

// What tells one state of a file from another: whether it exists, its size
// and its time, looked at anew each time.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;

    static FileStamp of(const QString &path);

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

#endif // FILESTAMP_H
