#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

#include <optional>

class MainWindow;
QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// What the command line asks of tavrel, read once the toolkit has taken its
// own arguments (-platform, -style, ...) out of it.
class CommandLine
{
public:
    // `arguments` starts with the program's name, as QCoreApplication::arguments() does.
    explicit CommandLine(const QStringList &arguments);

    // Whether the arguments that main() receives ask for no window (the
    // help, the version, an unknown option) while no display is known: the
    // toolkit's widgets cannot start then, and need not.
    static bool answersWithoutDisplay(int argc, char *argv[]);

    // The file names given, in order; only the first is opened.
    QStringList files() const { return m_files; }

    // Prints the help, the version, or what is wrong with the command line or
    // left out of it. Returns the exit code when the program stops here,
    // before any window exists.
    std::optional<int> answer(QIODevice &out, QIODevice &err) const;
    // The same on the process's standard output and standard error.
    std::optional<int> answer() const;

    // Opens the first file given, if any, as the open command does once its
    // file dialog has given a name.
    void openFileIn(MainWindow &window) const;

private:
    enum class Request { Window, Help, Version, UnknownOption };

    Request m_request = Request::Window;
    QStringList m_files;
    QString m_unknownOption;
};

#endif // COMMANDLINE_H
