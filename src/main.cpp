#include "commandline.h"
#include "programarguments.h"
#include "windowlibrary.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // Before the toolkit takes its own options out of argv.
    const ProgramArguments programArguments(argc, argv);

    // The help, the version and an unknown option need no window, and without
    // a display the toolkit's widgets cannot even start: a plain application
    // answers them. It leaves the toolkit's own options among the arguments,
    // where the command line skips them.
    if (CommandLine::answersWithoutDisplay(programArguments.arguments())) {
        const QCoreApplication a(argc, argv);
        return CommandLine(programArguments.arguments(), CommandLine::ToolkitOptions::Present)
            .answer()
            .value_or(0);
    }

    // The window and everything on it: app/windowmain.cpp.
    return WindowLibrary::run(argc, argv);
}
