#ifndef WINDOWLIBRARY_H
#define WINDOWLIBRARY_H

// The window, the dialog and the commands installed on them are a library of
// their own, which the program loads only when it shows a window: the
// answers given without one (reports, exports, thumbnails, comparisons)
// start without the toolkit's widgets.
namespace WindowLibrary {

// The window's main function, which the library exports under this name.
using MainFunction = int (*)(int &argc, char **argv);
constexpr char mainFunctionName[] = "tavrelWindowMain";

// Loads the library from its path from the program's folder and runs its
// main function with main()'s arguments; 1, with the reason on standard
// error, when it cannot be loaded.
int run(int &argc, char **argv);

} // namespace WindowLibrary

#endif // WINDOWLIBRARY_H
