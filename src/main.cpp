#include "accessiblenames.h"
#include "application.h"
#include "backgroundmenu.h"
#include "bytepane.h"
#include "channelmenu.h"
#include "commandline.h"
#include "comparison.h"
#include "filedrop.h"
#include "filereloader.h"
#include "foldernavigation.h"
#include "fullscreen.h"
#include "helpmenu.h"
#include "inspector.h"
#include "mainwindow.h"
#include "pictureexport.h"
#include "pictureview.h"
#include "programarguments.h"
#include "recentfiles.h"

#include <QApplication>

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

    // First, so that the toolkit takes its own arguments (-platform, -style, ...).
    QApplication a(argc, argv);
    setUpApplication();

    const CommandLine commandLine(programArguments.arguments());
    if (const std::optional<int> exitCode = commandLine.answer())
        return *exitCode;

    MainWindow w;
    w.show();
    PictureView &view = *PictureView::install(w, [&w](const QString &path) { return w.loadFile(path); });
    // Before the first file opens, so that each follows it.
    RecentFiles::install(w);
    FileReloader::install(w, view);
    FolderNavigation::install(w, view);
    Inspector &inspector = *Inspector::install(w);
    PictureExport::install(w);
    BackgroundMenu::install(w, view);
    BytePane::install(w, view, inspector);
    ChannelMenu::install(w, view);
    Comparison::install(w, view);
    FullScreen::install(w);
    // Last of the menus.
    HelpMenu::install(w);
    installAccessibleNames(w);
    commandLine.openFileIn(w);
    FileDrop::install(w);

    return a.exec();
}
