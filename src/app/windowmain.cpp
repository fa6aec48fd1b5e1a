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
#include "windowlibrary.h"

#include <QApplication>

#include <type_traits>

// The program's main() when it shows a window, or answers its command line
// with a display: the window and each capability installed on it.
extern "C" Q_DECL_EXPORT int tavrelWindowMain(int &argc, char **argv)
{
    // Before the toolkit takes its own options out of argv.
    const ProgramArguments programArguments(argc, argv);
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
    // The first file given, as the open command opens the file its dialog gives.
    if (!commandLine.files().isEmpty())
        w.loadFile(commandLine.files().constFirst());
    FileDrop::install(w);

    return a.exec();
}
static_assert(std::is_same_v<decltype(&tavrelWindowMain), WindowLibrary::MainFunction>);
