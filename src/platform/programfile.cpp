/*
 * Follows the kernel's link to the running executable, independent of argv.
 */
#include "programfile.h"

#include <QFileInfo>

QString programFilePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}
