#ifndef PROGRAMARGUMENTS_H
#define PROGRAMARGUMENTS_H

#include <QStringList>

#ifdef Q_OS_WIN
#include <vector>
#endif

// The program's arguments as the user gave them. On Windows the toolkit's
// entry point hands main() arguments converted to the system's code page,
// which loses every character outside it (a file named in Greek on a
// Western European system): there they are read again from the wide
// command line.
class ProgramArguments
{
public:
    // Takes main()'s `argc` and `argv`, which must outlive this object,
    // before the application object takes the toolkit's own options
    // (-platform, -style, ...) out of them.
    ProgramArguments(const int &argc, char **argv);

    // The arguments that `argc` and `argv` hold now, starting with the
    // program's name.
    QStringList arguments() const;

private:
    const int &m_argc;
    char **const m_argv;
#ifdef Q_OS_WIN
    // argv's strings as main() received them, one for each argument of
    // the wide command line.
    std::vector<const char *> m_given;
#endif
};

#endif // PROGRAMARGUMENTS_H
