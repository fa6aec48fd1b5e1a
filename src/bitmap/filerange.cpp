/*
 * Maps the device's own position to m_begin plus that position in the underlying file, and cuts
 * reads at m_end.
 */
#include "filerange.h"

#include <algorithm>

FileRange::FileRange(QIODevice &file, qint64 begin, qint64 end) :
    m_file(file),
    m_begin(begin),
    m_end(end)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 FileRange::readData(char *data, qint64 maxSize)
{
    const qint64 length = std::min(maxSize, size() - pos());
    if (length <= 0)
        return length == 0 ? 0 : -1;
    // m_file is shared, so its position is set before each read.
    if (!m_file.seek(m_begin + pos()))
        return -1;
    return m_file.read(data, length);
}

qint64 FileRange::writeData(const char *, qint64)
{
    return -1;
}
