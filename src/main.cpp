#include "commandline.h"
#include "programarguments.h"
#include "windowlibrary.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Before the toolkit takes its own options out of argv.
    const ProgramArguments programArguments(argc, argv);

    // The reports, exports, thumbnails and comparisons need no window, nor
    // do the help, the version and an unknown option without a display,
    // where the toolkit's widgets cannot even start: a plain application
    // answers them, without loading the widgets. It leaves the toolkit's own
    // options among the arguments, where the command line skips them.
    if (CommandLine::answersWithoutDisplay(programArguments.arguments())) {
        const QCoreApplication a(argc, argv);
        return CommandLine(programArguments.arguments(), CommandLine::ToolkitOptions::Present)
            .answer()
            .value_or(0);
    }

    // The window and everything on it: app/windowmain.cpp.
    return WindowLibrary::run(argc, argv);
}
