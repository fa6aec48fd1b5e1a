#ifndef CONSOLE_H
#define CONSOLE_H

#include <QString>

// The program's standard output and standard error, for the few answers it
// gives as text, which reach them as Unicode. On Windows a program with
// windows has no console of its own: there the text goes to the console it
// was started from, if any, else into the file or pipe its output is
// redirected to, else into a message box.
namespace Console {

void printOutput(const QString &text);
void printError(const QString &text);

} // namespace Console

#endif // CONSOLE_H
