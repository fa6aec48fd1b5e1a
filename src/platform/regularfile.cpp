/*
 * Opens the path first and only then asks what it is, so the type test and later reads concern the
 * same descriptor. open() owns that descriptor until QFile takes it over with AutoCloseHandle, and
 * closes it itself on earlier failures. readAt() then works on the handle of such a file. Failures
 * in open() and replace() go through fail(), which stores the reason.
 */
#include "regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns false so that callers can report and leave in one statement; a null `error` drops the
// reason.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString systemError(int error)
{
    return RegularFile::tr("Il ne peut pas être ouvert : %1")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

bool RegularFile::open(QFile &file, const QString &path, QString *error)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return fail(error, tr("Ce fichier n'existe pas."));
        case EACCES:
        case EPERM:
            return fail(error, tr("Vous n'avez pas le droit de lire ce fichier."));
        case ENXIO: // a socket
            return fail(error, tr("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket)."));
        case ENAMETOOLONG:
            return fail(error, tr("Son nom est trop long."));
        case ELOOP:
            return fail(error, tr("Ses liens symboliques forment une boucle."));
        default:
            return fail(error, systemError(errno));
        }
    }

    struct stat status;
    int flags = 0;
    QString reason;
    // The first test that fails sets the reason. O_NONBLOCK is cleared last, once the file is
    // known to be regular. Each reason is built before close(), which may change errno.
    if (::fstat(fd, &status) != 0)
        reason = systemError(errno);
    else if (S_ISDIR(status.st_mode))
        reason = tr("C'est un dossier.");
    else if (!S_ISREG(status.st_mode))
        reason = tr("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).");
    else if ((flags = ::fcntl(fd, F_GETFL)) < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        reason = systemError(errno);
    if (!reason.isEmpty()) {
        ::close(fd);
        return fail(error, reason);
    }

    // Unbuffered: a buffered file would read 16 KiB ahead for a 54-byte header.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(error, tr("Il ne peut pas être ouvert : %1").arg(file.errorString()));
    }
    return true;
}

qint64 RegularFile::readAt(const QFile &file, qint64 offset, char *data, qint64 size)
{
    const int fd = file.handle();
    if (fd < 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        // Buffer and offset advance together: if 60 of 100 bytes came, the next call asks for 40
        // at `offset` + 60.
        const ssize_t read = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (read < 0 && errno == EINTR)
            continue;
        // Bytes already read win over the error, so the caller sees a short count instead of -1.
        if (read < 0)
            return done > 0 ? done : -1;
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

// rename() cannot cross file systems: both paths must be on the same one, or it fails and `from`
// stays where it was.
bool RegularFile::replace(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return fail(error, QString::fromLocal8Bit(std::strerror(errno)));
}
