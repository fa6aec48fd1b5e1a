#ifndef FILERANGE_H
#define FILERANGE_H

#include <QIODevice>

// A stretch of a file as a read-only device of its own, so that the
// toolkit's readers can read a stream stored inside a file without a copy
// of it in memory.
class FileRange : public QIODevice
{
public:
    // The bytes from `begin` up to `end` (exclusive) of `file`.
    FileRange(QIODevice &file, qint64 begin, qint64 end);

    qint64 size() const override { return m_end - m_begin; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QIODevice &m_file;
    qint64 m_begin;
    qint64 m_end;
};

#endif // FILERANGE_H
