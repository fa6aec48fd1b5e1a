/*
 * Stamps a path's current state; missing files all give equal default stamps.
 */
#include "filestamp.h"

#include <QFileInfo>

FileStamp FileStamp::of(const QString &path)
{
    QFileInfo info(path);
    info.setCaching(false);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified()};
}
