#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of tavrel.
class CommandLine
{
public:
    // Whether the toolkit's own options (-platform, -style, ...) are still
    // among the arguments: the application object of the widgets takes them
    // out, a plain one leaves them.
    enum class ToolkitOptions { TakenOut, Present };

    // `arguments` starts with the program's name, as QCoreApplication::arguments() does.
    explicit CommandLine(const QStringList &arguments,
                         ToolkitOptions toolkitOptions = ToolkitOptions::TakenOut);

    // Whether `arguments`, the toolkit's options still among them, ask for
    // no window (the help, the version, an unknown option) while no display
    // is known or named (-platform, -display): the toolkit's widgets cannot
    // start then, and need not. The reports of files (--info), the
    // exports, the thumbnails and the comparisons never need one.
    static bool answersWithoutDisplay(const QStringList &arguments);

    // The file names given, in order; only the first is opened.
    QStringList files() const { return m_files; }

    // What the program prints before any window exists: the help, the
    // version, the reports of files, what an export or a thumbnail met, a
    // comparison, or what is wrong with the command line or left out of it.
    // The reports and the comparisons read the files, and the exports write
    // them, at each call.
    QString output() const;
    QString errors() const;
    // The exit code when the program stops there, before any window exists.
    std::optional<int> exitCode() const;

    // Prints output() and errors() on the console and returns exitCode().
    std::optional<int> answer() const;

private:
    enum class Request { Window, Help, Version, Info, Export, Thumbnail, Compare, UnknownOption, UsageFault };

    struct Answer
    {
        QString output;
        QString errors;
        std::optional<int> exitCode;
    };
    Answer answerNow() const;
    Answer info() const;
    Answer exportPicture() const;
    Answer compare() const;

    Request m_request = Request::Window;
    QStringList m_files;
    QString m_unknownOption;
    QString m_usageFault;
    bool m_json = false;
    int m_thumbnailSize = 0;
    int m_tolerance = 0;
};

#endif // COMMANDLINE_H
