/*
 * Keeps m_position at the file offset just after the buffered bytes, so that skipping and
 * refilling agree on where to read next.
 */
#include "chunkedinput.h"

#include <QIODevice>

#include <algorithm>

ChunkedInput::ChunkedInput(QIODevice &file, qint64 begin, qint64 end) :
    m_file(file),
    m_position(begin),
    m_end(end)
{
}

bool ChunkedInput::skip(qint64 count)
{
    const qint64 buffered = m_buffer.size() - m_index;
    if (count <= buffered) {
        m_index += int(count);
        return true;
    }
    // Going past the buffer only moves the position: the next refill seeks there, and fails at or
    // beyond m_end.
    m_position += count - buffered;
    m_buffer.clear();
    m_index = 0;
    return m_position <= m_end;
}

bool ChunkedInput::refill()
{
    const qint64 length = std::min<qint64>(pieceSize, m_end - m_position);
    if (length <= 0 || !m_file.seek(m_position))
        return false;
    m_buffer.resize(int(length));
    const qint64 count = m_file.read(m_buffer.data(), length);
    if (count <= 0)
        return false;
    m_buffer.resize(int(count));
    m_position += count;
    m_index = 0;
    return true;
}
