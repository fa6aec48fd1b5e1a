#ifndef HEADERCHECK_H
#define HEADERCHECK_H

#include <QString>

QT_BEGIN_NAMESPACE
class QFile;
class QWidget;
QT_END_NAMESPACE

// The checks and the warning of an open, for every command that reads a
// file the user names.
namespace HeaderCheck {

// The file's first `size` bytes into `header`, the rest of it zero: false,
// with the reason, for a file that is not a regular one, cannot be read,
// or is too short to hold the size, width and height. The file stays open.
bool read(QFile &file, const QString &path, unsigned char *header, qint64 size, QString *error);

// The warning that a file's header cannot be read, over `window`.
void warn(QWidget *window, const QString &path, const QString &reason);

} // namespace HeaderCheck

#endif // HEADERCHECK_H
