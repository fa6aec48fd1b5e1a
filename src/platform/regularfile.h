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
};

#endif // REGULARFILE_H
