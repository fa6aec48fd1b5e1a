#include "regularfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

QString systemError(DWORD error)
{
    return RegularFile::tr("Il ne peut pas être ouvert : %1").arg(qt_error_string(int(error)));
}

QString notRegular()
{
    return RegularFile::tr("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).");
}

QString lockedByAnother()
{
    return RegularFile::tr("Un autre programme le verrouille et en empêche la lecture.");
}

QString tooLong()
{
    return RegularFile::tr("Son nom est trop long.");
}

// The absolute path as the system resolves `path`, or an empty one with the
// system's error. Device names, with or without a folder or an extension
// (CON, NUL.bmp, C:\images\COM1.bmp on the systems that reserve them), come
// out in the device namespace, \\.\COM1.
std::wstring fullPath(const QString &path)
{
    const std::wstring given = QDir::toNativeSeparators(path).toStdWString();
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(given.c_str(), DWORD(full.size()), &full[0], nullptr);
    }
    full.resize(length < full.size() ? length : 0);
    return full;
}

bool startsWith(const std::wstring &text, const wchar_t *start)
{
    return text.compare(0, wcslen(start), start) == 0;
}

// The \\?\ form of an absolute path, which takes it as it stands, past the
// 260 characters that other paths are limited to.
std::wstring longForm(const std::wstring &full)
{
    if (startsWith(full, LR"(\\?\)"))
        return full;
    if (startsWith(full, LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    return LR"(\\?\)" + full;
}

// Whether one of the path's names is longer than the 255 characters that a
// file system allows.
bool hasLongName(const std::wstring &full)
{
    std::size_t start = 0;
    for (std::size_t end; (end = full.find(L'\\', start)) != std::wstring::npos; start = end + 1) {
        if (end - start > 255)
            return true;
    }
    return full.size() - start > 255;
}

QString openError(DWORD error, const std::wstring &full)
{
    // No such name can exist, whatever the system answers.
    if (hasLongName(full))
        return tooLong();
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return RegularFile::tr("Ce fichier n'existe pas.");
    case ERROR_ACCESS_DENIED:
        return RegularFile::tr("Vous n'avez pas le droit de lire ce fichier.");
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return lockedByAnother();
    case ERROR_FILENAME_EXCED_RANGE:
        return tooLong();
    case ERROR_CANT_RESOLVE_FILENAME:
        return RegularFile::tr("Ses liens symboliques forment une boucle.");
    case ERROR_PIPE_BUSY:
        return notRegular();
    default:
        return systemError(error);
    }
}

// Why the opened `handle` cannot be read as a file, or an empty text.
QString handleError(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK)
        return notRegular();
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information))
        return systemError(GetLastError());
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return RegularFile::tr("C'est un dossier.");

    // Another program may hold a lock on the start of the file, where every
    // reading begins: reading its first byte tells, then the file is read
    // from its start again.
    char first;
    DWORD read;
    OVERLAPPED start = {};
    if (!ReadFile(handle, &first, 1, &read, &start)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION)
            return lockedByAnother();
        if (error != ERROR_HANDLE_EOF)
            return systemError(error);
    }
    if (!SetFilePointerEx(handle, LARGE_INTEGER(), nullptr, FILE_BEGIN))
        return systemError(GetLastError());
    return QString();
}

} // namespace

// The check is made on the opened handle, but a name in the device
// namespace is refused before it is opened: opening a named pipe would
// connect to its server, opening a serial port may signal the device.
bool RegularFile::open(QFile &file, const QString &path, QString *error)
{
    if (path.isEmpty())
        return fail(error, tr("Ce fichier n'existe pas."));
    const std::wstring full = fullPath(path);
    if (full.empty())
        return fail(error, openError(GetLastError(), QDir::toNativeSeparators(path).toStdWString()));
    if (startsWith(full, LR"(\\.\)"))
        return fail(error, notRegular());

    // Shared for writing and deleting too: a file that another program is
    // writing can be viewed meanwhile. Backup semantics open a folder too,
    // so that it is recognised as one.
    const HANDLE handle = CreateFileW(longForm(full).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(error, openError(GetLastError(), full));
    if (const QString reason = handleError(handle); !reason.isEmpty()) {
        CloseHandle(handle);
        return fail(error, reason);
    }

    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return fail(error, systemError(ERROR_TOO_MANY_OPEN_FILES));
    }
    // Unbuffered: a buffered file would read 16 KiB ahead for a 54-byte header.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return fail(error, tr("Il ne peut pas être ouvert : %1").arg(file.errorString()));
    }
    return true;
}

qint64 RegularFile::readAt(const QFile &file, qint64 offset, char *data, qint64 size)
{
    const int fd = file.handle();
    const HANDLE handle = fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    qint64 done = 0;
    while (done < size) {
        // On a handle opened for synchronous reading, the offset given here
        // is where the read starts; the handle's position moves too.
        const quint64 position = quint64(offset + done);
        OVERLAPPED at = {};
        at.Offset = DWORD(position);
        at.OffsetHigh = DWORD(position >> 32);
        DWORD read = 0;
        if (!ReadFile(handle, data + done, DWORD(std::min<qint64>(size - done, 1 << 30)), &read, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return done > 0 ? done : -1;
        }
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

bool RegularFile::replace(const QString &from, const QString &to, QString *error)
{
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    return fail(error, qt_error_string(int(GetLastError())));
}
