#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QFile>
#include <QList>
#include <QString>

#include <functional>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

// The files of /proc/self, or an empty name on Windows, which has none: under
// Wine, Z:\proc would show the counts of Wine's own process, whose reads
// include those of its messages to its server.
inline QString procSelf(const char *name)
{
#ifdef Q_OS_WIN
    Q_UNUSED(name);
    return {};
#else
    return QString("/proc/self/") + name;
#endif
}

// Bytes that this process has asked the kernel to read so far, or -1 where
// the system does not tell; `ownRead`, if given, receives the bytes that
// this call reads itself, counted from the next call on.
inline qint64 bytesRead(qint64 *ownRead = nullptr)
{
    QFile io(procSelf("io"));
    if (!io.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    const QByteArray counts = io.readAll();
    if (ownRead)
        *ownRead = counts.size();
    for (const QByteArray &line : counts.split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Bytes that `work` reads from files.
inline qint64 bytesReadBy(const std::function<void()> &work)
{
    // The size of /proc/self/io's text changes as its counts gain digits.
    qint64 ownRead = 0;
    const qint64 before = bytesRead(&ownRead);
    work();
    return bytesRead() - before - ownRead;
}

// A field of /proc/self/status in KiB, or -1 where the system has none.
inline qint64 statusKiB(const char *field)
{
    QFile status(procSelf("status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Sets the peak resident size (VmHWM) back to the present one.
inline void resetPeakMemory()
{
    QFile clear(procSelf("clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Leaves some 4 MiB of the heap's free memory full of 0xAB bytes, in blocks
// of 64 bytes to 850 KiB, so that memory that a reading allocates next and
// does not write shows. A first block, freed, raises glibc's threshold for
// mapping blocks of their own, so that the others come from the heap and
// return to it.
inline void fillFreedMemory()
{
    static const bool thresholdRaised = [] {
        QByteArray large(8 << 20, '\0');
        large.clear();
        return true;
    }();
    Q_UNUSED(thresholdRaised);
    QList<QByteArray> blocks;
    for (int size = 64; size <= 1 << 19; size *= 2) {
        for (int copies = 0; copies < 3; ++copies)
            blocks.append(QByteArray(size + copies * size / 3, '\xAB'));
    }
}

// Where a test meets what Windows does otherwise, and skips saying why.
#ifdef Q_OS_WIN
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

// A device that any program may open, which reads without end.
inline QString deviceFile()
{
#ifdef Q_OS_WIN
    return "NUL";
#else
    return "/dev/zero";
#endif
}

// Whether this process reads a file whose read permissions
// QFile::setPermissions() has taken away: root does, and so does anyone on
// Windows, where those permissions make only a read-only flag.
inline bool readsWithoutReadPermission()
{
#ifdef Q_OS_WIN
    return true;
#else
    return geteuid() == 0;
#endif
}

#endif // TESTSUPPORT_H
