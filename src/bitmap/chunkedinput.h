#ifndef CHUNKEDINPUT_H
#define CHUNKEDINPUT_H

#include <QByteArray>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Reads a stretch of a file byte by byte, from a buffer that is refilled in
// pieces of bounded size, so that a stream of any length takes the same
// memory. The file is unbuffered: reading it byte by byte would cost a
// system call a byte.
class ChunkedInput
{
public:
    // The bytes from `begin` up to `end` (exclusive) of `file`.
    ChunkedInput(QIODevice &file, qint64 begin, qint64 end);

    // The next byte, or -1 past the end of the stretch or of the file.
    int next()
    {
        if (m_index == m_buffer.size() && !refill())
            return -1;
        return quint8(m_buffer.at(m_index++));
    }

    // Skips `count` bytes; false when the stretch ends before.
    bool skip(qint64 count);

    // Where in the file the next byte comes from.
    qint64 position() const { return m_position - (m_buffer.size() - m_index); }

private:
    static constexpr int pieceSize = 64 * 1024;

    bool refill();

    QIODevice &m_file;
    qint64 m_position;
    qint64 m_end;
    QByteArray m_buffer;
    int m_index = 0;
};

#endif // CHUNKEDINPUT_H
