/*
 * Sorts the program's arguments into file names and one request, then acts on them in two steps:
 * answer() prints and may give an exit code, and openFileIn() passes the first file name to the
 * window. Parsing stops at the first help, version or unknown option, so that one decides the
 * request and later arguments are not looked at. answersWithoutDisplay() runs the same parsing on
 * the raw argv when no display variable is set.
 */
#include "commandline.h"

#include "mainwindow.h"

#include <QFile>
#include <QIODevice>

#include <cstdio>

namespace {

const char usage[] =
    "Usage : tavrel [FICHIER]\n"
    "Affiche une image bitmap Windows (.bmp) et les valeurs de son en-tête.\n"
    "\n"
    "Argument :\n"
    "  FICHIER      l'image à ouvrir dès le démarrage, comme par Fichier > Ouvrir\n"
    "\n"
    "Options :\n"
    "  -h, --help   affiche cette aide et quitte\n"
    "  --version    affiche la version et quitte\n"
    "  --           termine les options : ce qui suit est un nom de fichier\n"
    "\n"
    "Les options de Qt, comme -platform ou -style, sont aussi acceptées.\n";

// An argument between French quotes, on one line whatever it holds.
QString quoted(QString argument)
{
    // Control characters such as a newline in a file name would otherwise split the message over
    // several lines.
    for (QChar &character : argument) {
        if (character.category() == QChar::Other_Control)
            character = QLatin1Char('?');
    }
    return QString::fromUtf8("« %1 »").arg(argument);
}

void print(QIODevice &device, const QString &text)
{
    device.write(text.toLocal8Bit());
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    bool optionsEnded = false;
    for (const QString &argument : arguments.mid(1)) {
        // A lone "-" counts as a file name, and so does everything after "--", even "--help".
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            m_files << argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            m_request = Request::Help;
            return;
        } else if (argument == "--version") {
            m_request = Request::Version;
            return;
        } else {
            m_request = Request::UnknownOption;
            m_unknownOption = argument;
            return;
        }
    }
}

bool CommandLine::answersWithoutDisplay(int argc, char *argv[])
{
    // A variable that is set but empty still counts here, because only its presence is tested.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return false;
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return CommandLine(arguments).m_request != Request::Window;
}

std::optional<int> CommandLine::answer(QIODevice &out, QIODevice &err) const
{
    switch (m_request) {
    case Request::Help:
        print(out, QString::fromUtf8(usage));
        return 0;
    case Request::Version:
        print(out, QStringLiteral("tavrel " TAVREL_VERSION "\n"));
        return 0;
    case Request::UnknownOption:
        print(err, QString::fromUtf8("tavrel : option inconnue %1 ; voir « tavrel --help ».\n")
                       .arg(quoted(m_unknownOption)));
        return 2;
    case Request::Window:
        break;
    }

    // With no file or one file, mid(1) is empty and nothing is printed.
    const QStringList ignored = m_files.mid(1);
    if (!ignored.isEmpty()) {
        QStringList names;
        for (const QString &file : ignored)
            names << quoted(file);
        const QString what = ignored.size() == 1 ? QString::fromUtf8("fichier ignoré")
                                                 : QString::fromUtf8("fichiers ignorés");
        print(err, QString::fromUtf8("tavrel : seul le premier fichier est ouvert ; %1 : %2.\n")
                       .arg(what, names.join(", ")));
    }
    return std::nullopt;
}

std::optional<int> CommandLine::answer() const
{
    // A QFile opened on a FILE* flushes it when closed but leaves the handle open, so stdout and
    // stderr stay usable afterwards.
    QFile out, err;
    out.open(stdout, QIODevice::WriteOnly);
    err.open(stderr, QIODevice::WriteOnly);
    return answer(out, err);
}

void CommandLine::openFileIn(MainWindow &window) const
{
    if (!m_files.isEmpty())
        window.loadFile(m_files.first());
}
