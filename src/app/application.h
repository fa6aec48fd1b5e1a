#ifndef APPLICATION_H
#define APPLICATION_H

// Names the application and gives it its icon, as the desktop entry
// org.tavrel.Tavrel.desktop knows them: the window class ("tavrel", "Tavrel")
// and the desktop file name let a task bar match the window with its launcher.
// Call it once the application object exists, before the first window.
void setUpApplication();

#endif // APPLICATION_H
