#include "windowlibrary.h"

#include "console.h"
#include "programfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

int WindowLibrary::run(int &argc, char **argv)
{
    // Its path from the program's folder is the same in the build tree as
    // where the program is installed.
    QLibrary library(QFileInfo(programFilePath()).dir().filePath(QStringLiteral(TAVREL_WINDOW_LIBRARY)));
    const auto windowMain = reinterpret_cast<MainFunction>(library.resolve(mainFunctionName));
    if (!windowMain) {
        Console::printError(QString::fromUtf8("tavrel : la fenêtre ne peut pas s'ouvrir : %1\n")
                                .arg(library.errorString()));
        return 1;
    }
    return windowMain(argc, argv);
}
