#include "windowlibrary.h"

#include "console.h"
#include "programfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

int WindowLibrary::run(int &argc, char **argv)
{
    const auto cannotOpen = [](const QString &reason) {
        Console::printError(QString::fromUtf8("tavrel : la fenêtre ne peut pas s'ouvrir : %1\n").arg(reason));
        return 1;
    };
    // Never a path taken from the current folder.
    const QFileInfo program(programFilePath());
    if (!program.isAbsolute())
        return cannotOpen(QString::fromUtf8("le chemin du programme est inconnu."));
    // Its path from the program's folder is the same in the build tree as
    // where the program is installed.
    QLibrary library(program.dir().filePath(QStringLiteral(TAVREL_WINDOW_LIBRARY)));
    const auto windowMain = reinterpret_cast<MainFunction>(library.resolve(mainFunctionName));
    if (!windowMain)
        return cannotOpen(library.errorString());
    return windowMain(argc, argv);
}
