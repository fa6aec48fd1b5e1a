#ifndef NAMEDPIPE_H
#define NAMEDPIPE_H

#include <QString>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <windows.h>
#else
#include <QFile>
#include <sys/stat.h>
#endif

// A named pipe that no one writes into, for as long as this object lives: a
// FIFO in `dir` on Unix; on Windows, where pipes have a namespace of their
// own, \\.\pipe\ followed by the process's number and `name`, waiting for a
// client.
class NamedPipe
{
public:
    NamedPipe(const QTemporaryDir &dir, const QString &name);
    ~NamedPipe();
    NamedPipe(const NamedPipe &) = delete;
    NamedPipe &operator=(const NamedPipe &) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

private:
    QString m_path;
    bool m_valid = false;
#ifdef Q_OS_WIN
    HANDLE m_server = INVALID_HANDLE_VALUE;
#endif
};

#ifdef Q_OS_WIN

inline NamedPipe::NamedPipe(const QTemporaryDir &, const QString &name) :
    m_path(QString(R"(\\.\pipe\tavrel-%1-%2)").arg(QCoreApplication::applicationPid()).arg(name))
{
    m_server = CreateNamedPipeW(reinterpret_cast<const wchar_t *>(m_path.utf16()), PIPE_ACCESS_OUTBOUND,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr);
    m_valid = m_server != INVALID_HANDLE_VALUE;
}

inline NamedPipe::~NamedPipe()
{
    if (m_valid)
        CloseHandle(m_server);
}

#else

inline NamedPipe::NamedPipe(const QTemporaryDir &dir, const QString &name) :
    m_path(dir.filePath(name))
{
    m_valid = mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
}

inline NamedPipe::~NamedPipe() = default;

#endif

#endif // NAMEDPIPE_H
