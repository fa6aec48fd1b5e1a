/*
 * Walks the tag table of a profile held in memory to its first 'desc' entry, then reads that tag's
 * data as the type its first four bytes announce. A tag that runs past the profile, or is of
 * neither known type, gives an empty string.
 */
#include "iccdescription.h"

#include <QtEndian>

#include <algorithm>

QString iccDescription(const QByteArray &profile)
{
    // A read past the end gives 0, so a profile too short to hold a tag count simply has no tags.
    const auto u32 = [&](qint64 offset) -> quint32 {
        return offset >= 0 && offset + 4 <= profile.size() ? qFromBigEndian<quint32>(profile.constData() + offset)
                                                           : 0;
    };
    const quint32 tagCount = u32(128);
    for (quint32 i = 0; i < tagCount && 132 + i * 12 + 12 <= quint32(profile.size()); ++i) {
        const qint64 entry = 132 + qint64(i) * 12;
        if (u32(entry) != 0x64657363) // 'desc'
            continue;
        const qint64 offset = u32(entry + 4);
        const qint64 size = u32(entry + 8);
        if (offset + size > profile.size() || size < 12)
            return {};
        const QByteArray tag = profile.mid(int(offset), int(size));
        if (tag.startsWith("desc")) {
            const qint64 length = std::min<qint64>(u32(offset + 8), size - 12);
            return QString::fromLatin1(tag.mid(12, int(length))).section(QChar('\0'), 0, 0);
        }
        // 28 bytes reach the end of the first record. Its text offset counts from the start of the
        // tag, hence the check against the tag's size.
        if (tag.startsWith("mluc") && size >= 28) {
            const qint64 length = u32(offset + 20);
            const qint64 start = u32(offset + 24);
            if (start + length > size)
                return {};
            QString text;
            for (qint64 c = 0; c + 1 < length; c += 2)
                text += QChar(qFromBigEndian<quint16>(tag.constData() + start + c));
            return text.section(QChar('\0'), 0, 0);
        }
        return {};
    }
    return {};
}
