#ifndef REGULARFILE_H
#define REGULARFILE_H

#include <QCoreApplication>
#include <QString>

QT_BEGIN_NAMESPACE
class QFile;
QT_END_NAMESPACE

// Opens a file for reading only if it is a regular file. The check is made
// on the opened file itself, so nothing put in its place after the check
// can be read instead, and the open cannot block on a named pipe or device.
class RegularFile
{
    Q_DECLARE_TR_FUNCTIONS(RegularFile)

public:
    // Opens `path` read-only and unbuffered into `file`; on failure leaves
    // `file` closed and puts the reason, in French, into `error`.
    static bool open(QFile &file, const QString &path, QString *error);
    // Reads up to `size` bytes of the opened `file` from `offset` on, without
    // using its position, so that several threads may read it at once; stops
    // short only at the file's end or on an error. The bytes read, or -1 when
    // none could be, or when `file` has no handle of the system. The file's
    // position is left undefined: seek before reading on.
    static qint64 readAt(const QFile &file, qint64 offset, char *data, qint64 size);
    // Puts the closed file at `from` in the place of the one at `to`, which
    // it replaces at once when there is one; on failure, puts the system's
    // reason into `error`.
    static bool replace(const QString &from, const QString &to, QString *error);
};

#endif // REGULARFILE_H
