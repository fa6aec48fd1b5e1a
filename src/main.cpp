#include "application.h"
#include "commandline.h"
#include "filedrop.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    CommandLine::allowTextWithoutDisplay(argc, argv);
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
