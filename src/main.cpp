#include "application.h"
#include "commandline.h"
#include "filedrop.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // The help, the version and an unknown option need no window, and without
    // a display the toolkit's widgets cannot even start: a plain application
    // answers them. The toolkit's own options mean nothing then, and stay
    // among the arguments.
    if (CommandLine::answersWithoutDisplay(argc, argv)) {
        const QCoreApplication a(argc, argv);
        return CommandLine(QCoreApplication::arguments()).answer().value_or(0);
    }

    // First, so that the toolkit takes its own arguments (-platform, -style, ...).
    QApplication a(argc, argv);
    setUpApplication();

    const CommandLine commandLine(QCoreApplication::arguments());
    if (const std::optional<int> exitCode = commandLine.answer())
        return *exitCode;

    MainWindow w;
    w.show();
    commandLine.openFileIn(w);
    FileDrop::install(w);

    return a.exec();
}
