#include "programfile.h"

#include <QDir>

#include <windows.h>

#include <vector>

QString programFilePath()
{
    // The length that fits is not known beforehand: a path cut to the
    // buffer's size fills it.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(path.data(), int(length)));
        path.resize(path.size() * 2);
    }
}
