/*
 * Parses the program's arguments and carries out the requests that need no window. The constructor
 * only sorts the arguments into a request, its files and its option values, turning a bad
 * combination into a usage fault; no file is touched there. answerNow() then does the work and
 * gives output text, error text and an exit code, which answer() prints and returns and the other
 * accessors return singly. answersWithoutDisplay() works from the raw arguments alone. An answer
 * without an exit code means that a window is to be opened.
 */
#include "commandline.h"

#include "console.h"
#include "picturecomparison.h"
#include "pngexport.h"
#include "regularfile.h"
#include "reportformats.h"
#include "reportreader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <iterator>

namespace {

// Printed as it stands by --help. The exit codes it promises are the ones set in answerNow(),
// info(), exportPicture() and compare(), so text and code have to change together.
const char usage[] =
    "Usage : tavrel [FICHIER]\n"
    "        tavrel --info [--json] FICHIER...\n"
    "        tavrel --export FICHIER SORTIE.png\n"
    "        tavrel --thumbnail TAILLE FICHIER SORTIE.png\n"
    "        tavrel --compare A.bmp B.bmp [--json] [--tolerance N]\n"
    "Affiche une image bitmap Windows (.bmp) et les valeurs de son en-tête.\n"
    "\n"
    "Argument :\n"
    "  FICHIER      l'image à ouvrir dès le démarrage, comme par Fichier > Ouvrir\n"
    "\n"
    "Options :\n"
    "  --info       écrit, sans fenêtre, tout ce que disent les en-têtes de chaque\n"
    "               FICHIER : structure, champs, masques, palette, espace de\n"
    "               couleur et anomalies\n"
    "  --json       avec --info : un seul document JSON, un objet par fichier ;\n"
    "               avec --compare : la comparaison en JSON\n"
    "  --export     écrit, sans fenêtre, toute l'image de FICHIER telle que Tavrel\n"
    "               la montre dans le fichier PNG SORTIE.png\n"
    "  --thumbnail  écrit, sans fenêtre, une vignette de FICHIER dans SORTIE.png,\n"
    "               dont le plus grand côté a au plus TAILLE pixels\n"
    "  --compare    compare, sans fenêtre, ce que montrent A.bmp et B.bmp, pixel\n"
    "               par pixel (couleur et alpha), sur leur partie commune en haut\n"
    "               à gauche\n"
    "  --tolerance  avec --compare : tient pour égaux les pixels dont chaque canal\n"
    "               diffère d'au plus N niveaux (0 à 255, 0 par défaut)\n"
    "  -h, --help   affiche cette aide et quitte\n"
    "  --version    affiche la version et quitte\n"
    "  --           termine les options : ce qui suit est un nom de fichier\n"
    "\n"
    "Les options de Qt, comme -platform ou -style, sont aussi acceptées.\n"
    "\n"
    "Code de sortie de --info, --export et --thumbnail : 0 si tout est fait, 1 si\n"
    "un fichier ne peut être lu ou écrit, 2 si la ligne de commande est fautive.\n"
    "Code de sortie de --compare : 0 si les images ont la même taille et les mêmes\n"
    "pixels, 1 sinon, 2 si un fichier ne peut être lu ou si la ligne de commande\n"
    "est fautive.\n";

// An argument between French quotes, on one line whatever it holds.
QString quoted(QString argument)
{
    // A name made of a, a line break and b comes out as « a?b »; every control character is
    // replaced, so a message keeps to its line.
    for (QChar &character : argument) {
        if (character.category() == QChar::Other_Control)
            character = QLatin1Char('?');
    }
    return QString::fromUtf8("« %1 »").arg(argument);
}

// How the toolkit's own options take their value.
enum class Value {
    None,         // a flag
    Next,         // the next argument, taken out with the option even when none follows
    NextIfAny,    // the next argument; when none follows, the option stays among the arguments
};

// The options that the application objects (QCoreApplication,
// QGuiApplication, QApplication) and the X11 platform take out of the
// arguments, wherever they stand, each written with one dash or two
// (-geometry, -icon and -title where X11 is the default platform); -style,
// -stylesheet and -qmljsdebugger may also be given as -style=VALUE.
struct ToolkitOption
{
    const char *name;
    Value value;
};
// Names are spelt with one dash, as withoutToolkitOptions() reduces two dashes to one before
// comparing. A toolkit option absent from both tables would reach the constructor and be refused
// as unknown.
const ToolkitOption toolkitOptions[] = {
    {"-platform", Value::Next},
    {"-platformpluginpath", Value::Next},
    {"-platformtheme", Value::Next},
    {"-plugin", Value::Next},
    {"-qwindowgeometry", Value::Next},
    {"-qwindowicon", Value::Next},
    {"-qwindowtitle", Value::Next},
    {"-geometry", Value::Next},
    {"-icon", Value::Next},
    {"-title", Value::Next},
    {"-reverse", Value::None},
    {"-session", Value::NextIfAny},
    {"-style", Value::NextIfAny},
    {"-stylesheet", Value::NextIfAny},
    {"-widgetcount", Value::None},
    {"-testability", Value::None},
    {"-qdebug", Value::None},
    {"-qdevel", Value::None},
    {"-qmljsdebugger", Value::NextIfAny},
    {"-display", Value::NextIfAny},
    {"-name", Value::NextIfAny},
    {"-visual", Value::NextIfAny},
    {"-nograb", Value::None},
    {"-dograb", Value::None},
};
// Compared as prefixes, the equals sign included, so that -style=fusion is taken out whole and no
// following argument goes with it.
const char *const toolkitOptionsWithEquals[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// The options that name the display to use.
bool namesDisplay(const QString &option)
{
    return option == "-platform" || option == "-display";
}

// `arguments` less the toolkit's own options and their values, as the
// application object of the widgets takes them out. `displayNamed` tells
// whether one of them named the display.
QStringList withoutToolkitOptions(const QStringList &arguments, bool *displayNamed)
{
    // The first argument is the program's name and is kept unread; the constructor also starts at
    // index 1.
    QStringList remaining = arguments.mid(0, 1);
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // --platform is compared as -platform; an argument that turns out not to be the toolkit's
        // is kept in its own spelling.
        const QString option = argument.startsWith("--") ? argument.mid(1) : argument;
        const auto known = std::find_if(std::begin(toolkitOptions), std::end(toolkitOptions),
                                        [&](const ToolkitOption &o) { return option == o.name; });
        const bool hasValue = i + 1 < arguments.size();
        // For example "-platform offscreen a.bmp" leaves a.bmp. A closing -platform is removed
        // alone, while a closing -session has no value to take and stays in the list.
        if (known != std::end(toolkitOptions) && (known->value != Value::NextIfAny || hasValue)) {
            if (known->value != Value::None) {
                if (hasValue && displayNamed && namesDisplay(option))
                    *displayNamed = true;
                // Steps over the value; when none follows, this merely ends the loop.
                ++i;
            }
        } else if (std::none_of(std::begin(toolkitOptionsWithEquals), std::end(toolkitOptionsWithEquals),
                                [&](const char *prefix) { return option.startsWith(prefix); })) {
            remaining << argument;
        }
    }
    return remaining;
}

// Whether the toolkit finds a display without being told which one: X11
// and Wayland name theirs in the environment, other systems always have one.
bool displayKnown()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Only the presence of a variable is tested, not whether the display it names can be reached.
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
        || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments, ToolkitOptions toolkitOptions)
{
    // The toolkit's options are filtered out only when the caller says they are still among the
    // arguments; otherwise the list is taken as it is.
    const QStringList ownArguments = toolkitOptions == ToolkitOptions::Present
                                         ? withoutToolkitOptions(arguments, nullptr)
                                         : arguments;
    bool optionsEnded = false;
    bool sizeMissing = false;
    QString size;
    bool toleranceGiven = false;
    bool toleranceMissing = false;
    QString tolerance;
    int requests = 0;
    for (int i = 1; i < ownArguments.size(); ++i) {
        const QString &argument = ownArguments.at(i);
        // A lone dash counts as a file name, and so does anything after "--": "-- --info" gives a
        // file called --info.
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            m_files << argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            // Returns at once, so the arguments after it are not looked at and no combination is
            // checked: "--help --json" is still a request for help.
            m_request = Request::Help;
            return;
        } else if (argument == "--version") {
            m_request = Request::Version;
            return;
        } else if (argument == "--info") {
            m_request = Request::Info;
            ++requests;
        } else if (argument == "--export") {
            m_request = Request::Export;
            ++requests;
        } else if (argument == "--thumbnail") {
            m_request = Request::Thumbnail;
            ++requests;
            // The next argument is taken as the size whatever it looks like, so "-5" reaches the
            // range check below and is reported as a bad size, not as an unknown option.
            sizeMissing = i + 1 == ownArguments.size();
            if (!sizeMissing)
                size = ownArguments.at(++i);
        } else if (argument == "--compare") {
            m_request = Request::Compare;
            ++requests;
        } else if (argument == "--tolerance") {
            toleranceGiven = true;
            toleranceMissing = i + 1 == ownArguments.size();
            if (!toleranceMissing)
                tolerance = ownArguments.at(++i);
        } else if (argument == "--json") {
            m_json = true;
        } else {
            // The first unknown option ends the parsing, and it alone is reported.
            m_request = Request::UnknownOption;
            m_unknownOption = argument;
            return;
        }
    }
    bool sizeRead = false;
    // Both conversions run for every request; text that is no int gives 0 and a false flag, which
    // the checks below consult only where the value matters. Without --tolerance that 0 is the
    // default itself, an exact comparison.
    m_thumbnailSize = size.toInt(&sizeRead);
    bool toleranceRead = false;
    m_tolerance = tolerance.toInt(&toleranceRead);
    // m_request holds only the last request given, so several at once must be ruled out before the
    // checks that depend on which one it is.
    if (requests > 1) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8(
            "tavrel : --info, --export, --thumbnail et --compare ne vont pas ensemble ; voir « tavrel --help ».\n");
    } else if (m_json && m_request != Request::Info && m_request != Request::Compare) {
        m_request = Request::UsageFault;
        m_usageFault =
            QString::fromUtf8("tavrel : --json ne va qu'avec --info ou --compare ; voir « tavrel --help ».\n");
    } else if (toleranceGiven && m_request != Request::Compare) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : --tolerance ne va qu'avec --compare ; voir « tavrel --help ».\n");
    } else if (m_request == Request::Info && m_files.isEmpty()) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : --info demande au moins un fichier ; voir « tavrel --help ».\n");
    } else if (m_request == Request::Export && m_files.size() != 2) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8(
            "tavrel : --export demande un fichier à lire et un fichier PNG à écrire ; voir « tavrel --help ».\n");
    } else if (m_request == Request::Thumbnail && (sizeMissing || m_files.size() != 2)) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : --thumbnail demande une taille, un fichier à lire et un fichier "
                                         "PNG à écrire ; voir « tavrel --help ».\n");
    } else if (m_request == Request::Thumbnail && (!sizeRead || m_thumbnailSize <= 0)) {
        // "0", "-5" and "abc" all end here; 1 is the smallest size accepted.
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : la taille %1 de --thumbnail n'est pas un nombre de pixels positif ; "
                                         "voir « tavrel --help ».\n")
                           .arg(quoted(size));
    } else if (m_request == Request::Compare && (toleranceMissing || m_files.size() != 2)) {
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : --compare demande deux fichiers à comparer, et --tolerance un "
                                         "nombre de niveaux ; voir « tavrel --help ».\n");
    } else if (m_request == Request::Compare && toleranceGiven
               && (!toleranceRead || m_tolerance < 0 || m_tolerance > 255)) {
        // 0 and 255 are accepted, 256 is not. A plain --compare does not come here, since its
        // tolerance was never given as text.
        m_request = Request::UsageFault;
        m_usageFault = QString::fromUtf8("tavrel : la tolérance %1 de --compare n'est pas un nombre de niveaux de 0 "
                                         "à 255 ; voir « tavrel --help ».\n")
                           .arg(quoted(tolerance));
    }
}

// Tells whether the arguments can be answered without a display. The four file requests say yes
// even where a display exists. Help, version and faults say so only when no display is known or
// named; a window request never does.
bool CommandLine::answersWithoutDisplay(const QStringList &arguments)
{
    bool displayNamed = false;
    const QStringList ownArguments = withoutToolkitOptions(arguments, &displayNamed);
    // The toolkit's options are already out, and only the request is wanted from this temporary
    // object; constructing it reads no file.
    const Request request = CommandLine(ownArguments).m_request;
    if (request == Request::Info || request == Request::Export || request == Request::Thumbnail
        || request == Request::Compare)
        return true;
    if (displayKnown() || displayNamed)
        return false;
    return request != Request::Window;
}

QString CommandLine::output() const
{
    // Does the whole request anew, as errors() and exitCode() do: for --export that means writing
    // the PNG again. answer() needs just one run for all three parts.
    return answerNow().output;
}

QString CommandLine::errors() const
{
    return answerNow().errors;
}

std::optional<int> CommandLine::exitCode() const
{
    return answerNow().exitCode;
}

// Runs the request once, prints the texts that are not empty and returns the exit code. There is
// none for a window request, even when a warning about ignored files was printed.
std::optional<int> CommandLine::answer() const
{
    const Answer answer = answerNow();
    if (!answer.output.isEmpty())
        Console::printOutput(answer.output);
    if (!answer.errors.isEmpty())
        Console::printError(answer.errors);
    return answer.exitCode;
}

CommandLine::Answer CommandLine::answerNow() const
{
    switch (m_request) {
    case Request::Help:
        return {QString::fromUtf8(usage), {}, 0};
    case Request::Version:
        return {QStringLiteral("tavrel " TAVREL_VERSION "\n"), {}, 0};
    case Request::Info:
        return info();
    case Request::Export:
    case Request::Thumbnail:
        return exportPicture();
    case Request::Compare:
        return compare();
    case Request::UnknownOption:
        return {{},
                QString::fromUtf8("tavrel : option inconnue %1 ; voir « tavrel --help ».\n").arg(quoted(m_unknownOption)),
                2};
    case Request::UsageFault:
        return {{}, m_usageFault, 2};
    case Request::Window:
        break;
    }
    // "tavrel a.bmp b.bmp c.bmp" opens a.bmp and warns of the other two. With one file or none,
    // this list is empty.
    const QStringList ignored = m_files.mid(1);
    if (ignored.isEmpty())
        return {};
    QStringList names;
    for (const QString &file : ignored)
        names << quoted(file);
    const QString what = ignored.size() == 1 ? QString::fromUtf8("fichier ignoré")
                                             : QString::fromUtf8("fichiers ignorés");
    // A warning without an exit code: it does not stop the first file from being opened.
    return {{},
            QString::fromUtf8("tavrel : seul le premier fichier est ouvert ; %1 : %2.\n").arg(what, names.join(", ")),
            std::nullopt};
}

// The report of each file, in the order given; a file that cannot be read
// gets a warning, and the others are still reported. Streams are read for
// what only they tell, and so are rows of indices when the palette is
// shorter than their bit depth allows; other rows never are.
CommandLine::Answer CommandLine::info() const
{
    Answer answer;
    // Set to 1 by a file that fails, and not put back by later ones that succeed.
    answer.exitCode = 0;
    QJsonArray documents;
    for (const QString &path : m_files) {
        QFile file;
        QString error;
        HeaderReport report;
        // Reading is tried only if opening worked; the step that fails leaves its reason in error.
        if (!RegularFile::open(file, path, &error) || !ReportReader::read(file, &report, &error)) {
            // Both values go into one arg() call, so a "%2" inside a file name is not taken for
            // the place of the error text.
            answer.errors += QString::fromUtf8("tavrel : %1 : %2\n").arg(quoted(path), error);
            answer.exitCode = 1;
            continue;
        }
        report.fileName = path;
        if (ReportReader::readsPixelData(report))
            ReportReader::checkStream(file, report);
        // JSON reports are gathered and written at the end; text reports are joined with a newline
        // before each but the first.
        if (m_json)
            documents.append(reportJson(report));
        else
            answer.output += (answer.output.isEmpty() ? QString() : QStringLiteral("\n")) + reportText(report);
    }
    // One array for the whole run, even for a single file; it is empty when no file could be read.
    if (m_json)
        answer.output = QString::fromUtf8(QJsonDocument(documents).toJson(QJsonDocument::Indented));
    return answer;
}

// The PNG written, or nothing left behind but the file that was there.
CommandLine::Answer CommandLine::exportPicture() const
{
    PngExport pngExport(m_files.at(0));
    const PngExport::Result result = m_request == Request::Export
                                         ? pngExport.write(m_files.at(1))
                                         : pngExport.writeThumbnail(m_files.at(1), m_thumbnailSize);
    // failedFile() says which file the message is about, as either the reading or the writing may
    // have failed.
    if (result != PngExport::Result::Written) {
        return {{},
                QString::fromUtf8("tavrel : %1 : %2\n").arg(quoted(pngExport.failedFile()), pngExport.errorString()),
                1};
    }
    // Undefined pixels are only remarked on: the PNG is written, so the exit code stays 0.
    if (pngExport.hadUndefinedPixels())
        return {{}, QString::fromUtf8("tavrel : %1 : %2\n").arg(quoted(m_files.at(0)), PngExport::undefinedNote()), 0};
    return {{}, {}, 0};
}

// What two files show, compared; a file that cannot be read stops the
// comparison.
CommandLine::Answer CommandLine::compare() const
{
    PictureComparison comparison(m_files.at(0), m_files.at(1));
    comparison.setTolerance(m_tolerance);
    if (!comparison.compare()) {
        // 2 and not 1, which would tell a script that the images were read and differ.
        return {{},
                QString::fromUtf8("tavrel : %1 : %2\n").arg(quoted(comparison.failedFile()), comparison.errorString()),
                2};
    }
    const PictureComparison::Result &result = comparison.result();
    const int exitCode = result.identical() ? 0 : 1;
    if (m_json) {
        // Every key is there whatever the result, firstDifference being null when there is none.
        // QJsonObject sorts its keys, so the order written here does not show in the output.
        QJsonObject document{
            {"identical", result.identical()},
            {"widthA", result.sizeA.width()},
            {"heightA", result.sizeA.height()},
            {"widthB", result.sizeB.width()},
            {"heightB", result.sizeB.height()},
            {"comparedPixels", result.comparedPixels},
            {"differentPixels", result.differentPixels},
            {"firstDifference", result.firstDifference
                                    ? QJsonValue(QJsonObject{{"x", result.firstDifference->x()},
                                                             {"y", result.firstDifference->y()}})
                                    : QJsonValue(QJsonValue::Null)},
            {"maxDifference", QJsonObject{{"red", result.maxRed},
                                          {"green", result.maxGreen},
                                          {"blue", result.maxBlue},
                                          {"alpha", result.maxAlpha}}},
        };
        return {QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)), {}, exitCode};
    }

    QString text = QString::fromUtf8("A : %1, %2 × %3 pixels\nB : %4, %5 × %6 pixels\n")
                       .arg(quoted(m_files.at(0)))
                       .arg(result.sizeA.width())
                       .arg(result.sizeA.height())
                       .arg(quoted(m_files.at(1)))
                       .arg(result.sizeB.width())
                       .arg(result.sizeB.height());
    // Different sizes do not stop the comparison: 10 × 8 against 6 × 12 pixels share a part of 6 ×
    // 8, or 48 pixels.
    if (!result.sizesAgree())
        text += QString::fromUtf8("Les tailles diffèrent : seule la partie commune en haut à gauche est comparée.\n");
    if (m_tolerance > 0)
        text += QString::fromUtf8("Tolérance : %1 niveaux par canal.\n").arg(m_tolerance);
    text += QString::fromUtf8("Pixels comparés : %1\nPixels différents : %2\n")
                .arg(result.comparedPixels)
                .arg(result.differentPixels);
    if (result.firstDifference) {
        text += QString::fromUtf8("Première différence : x=%1 y=%2\n")
                    .arg(result.firstDifference->x())
                    .arg(result.firstDifference->y());
    }
    // Written whatever the outcome, unlike the first difference, which is there only when one was
    // found.
    text += QString::fromUtf8("Plus grande différence : rouge %1, vert %2, bleu %3, alpha %4\n")
                .arg(result.maxRed)
                .arg(result.maxGreen)
                .arg(result.maxBlue)
                .arg(result.maxAlpha);
    text += result.identical() ? QString::fromUtf8("Les images sont identiques.\n")
                               : QString::fromUtf8("Les images diffèrent.\n");
    return {text, {}, exitCode};
}
