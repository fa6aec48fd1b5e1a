/*
 * Checks the command line at two levels: CommandLine objects built in this process from lists of
 * arguments, and the real program started as a child, whose exit code, standard output and
 * standard error are compared with the row's. The child gets its environment from
 * programEnvironment(), which names a display or hides it, so that the same arguments can be tried
 * both ways. Data functions write the pictures their rows name into one temporary directory, which
 * stays for the whole run and is also the current directory. Tests that look at what the program
 * left there must therefore take stock before they start it. The console test works on Windows
 * alone, through a console borrowed from a helper process.
 */
#include "bitmaps.h"
#include "commandline.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "windowsupport.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImageReader>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Qt Test runs initTestCase() first, then the other slots in the order declared here, each
// preceded by its _data() slot when it has one. Files written for one test are still there for the
// next, so a name used twice must be given the same content or be written again.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // What the arguments ask for, read in this process
    void arguments_data();
    void arguments();
    void help();

    // The reports of files given to the real program, without a display
    void info_data();
    void info();
    // Exports and thumbnails written by the real program, without a display
    void exportPicture_data();
    void exportPicture();

    void compare_data();
    void compare();
    // Rows read where only they tell whether an index passes the palette
    void infoReadsRows_data();
    void infoReadsRows();

    // The toolkit's own options, still among the arguments when the
    // program answers without a display
    void toolkitOptions_data();
    void toolkitOptions();

    // The first file given, opened in a shown window
    void openFromArguments_data();
    void openFromArguments();

    // The options given to the real program
    void program_data();
    void program();
    void programWithoutItsWindowLibrary_data();
    void programWithoutItsWindowLibrary();
    // The toolkit's widgets are loaded with the window's library only
    void answersWithoutWidgets();
    // Files given to the real program, which shows its window
    void programWindow_data();
    void programWindow();
    // The answers in the console that the real program is started from
    void programConsole_data();
    void programConsole();

private:
    QTemporaryDir m_dir;
    // Declared after m_dir because it is built from it: members are made in this order and
    // destroyed in the reverse one, so the pipe goes before its directory does.
    NamedPipe m_pipe{m_dir, "pipe.bmp"};
};

// What the command line prints, and the exit code it asks for (-1 to go on).
struct Answer
{
    int exitCode;
    QString out;
    QString err;
};

static Answer answerTo(const CommandLine &commandLine)
{
    // No exit code means that the program goes on to its window. -1 stands for that in the tables,
    // as the codes the program itself gives there are 0, 1 and 2.
    return {commandLine.exitCode().value_or(-1), commandLine.output(), commandLine.errors()};
}

static const QString usageLine = "Usage : tavrel [FICHIER]";
static const QString fooRefused =
    "tavrel : option inconnue « --foo » ; voir « tavrel --help ».\n";

void tst_CommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_pipe.isValid());
    // Where relative names given as arguments are found.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_CommandLine::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("outFirstLine");
    QTest::addColumn<QString>("err");

    const QString version = "tavrel " TAVREL_VERSION;
    const QString ignoredB = "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « b.bmp ».\n";

    QTest::newRow("none") << QStringList() << -1 << QStringList() << "" << "";
    QTest::newRow("one file") << QStringList{"a.bmp"} << -1 << QStringList{"a.bmp"} << "" << "";
    QTest::newRow("lone dash is a file") << QStringList{"-"} << -1 << QStringList{"-"} << "" << "";
    // After "--" even "--help" is a file name. It is the second file here, so it brings the
    // message about ignored files instead of the help.
    QTest::newRow("-- ends the options") << QStringList{"--", "-x.bmp", "--help"} << -1
        << QStringList{"-x.bmp", "--help"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « --help ».\n";
    QTest::newRow("second -- is a file") << QStringList{"--", "--"} << -1 << QStringList{"--"}
        << "" << "";
    // files() keeps the whole list in the order given. That the second file is ignored shows in
    // the message alone, and whoever opens the window takes the first entry.
    QTest::newRow("two files") << QStringList{"a.bmp", "b.bmp"} << -1
        << QStringList{"a.bmp", "b.bmp"} << "" << ignoredB;
    QTest::newRow("three files") << QStringList{"a.bmp", "b.bmp", "c d.bmp"} << -1
        << QStringList{"a.bmp", "b.bmp", "c d.bmp"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichiers ignorés : « b.bmp », « c d.bmp ».\n";
    // The line break is shown as "?" so that the message stays on one line, and "%1" must come out
    // as typed, which a further arg() on the finished text would replace. files() still holds the
    // real name, without which the file could not be opened.
    QTest::newRow("ignored name with a line break") << QStringList{"a.bmp", "b\n%1.bmp"} << -1
        << QStringList{"a.bmp", "b\n%1.bmp"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « b?%1.bmp ».\n";

    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringList() << usageLine << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringList() << usageLine << "";
    QTest::newRow("--help after a file") << QStringList{"a.bmp", "--help"} << 0 << QStringList()
        << usageLine << "";
    // The first of the two to be met settles the answer: --help wins with 0 here, and --foo wins
    // with 2 when it comes first, two rows below.
    QTest::newRow("--help before an unknown option") << QStringList{"--help", "--foo"} << 0
        << QStringList() << usageLine << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList() << version << "";

    QTest::newRow("unknown long option") << QStringList{"--foo"} << 2 << QStringList() << ""
        << fooRefused;
    QTest::newRow("unknown option before --help") << QStringList{"--foo", "--help"} << 2
        << QStringList() << "" << fooRefused;
    // The refusal is the whole error text: the second file, b.bmp, brings no message about ignored
    // files when nothing will be opened.
    QTest::newRow("unknown option after a file") << QStringList{"a.bmp", "--foo", "b.bmp"} << 2
        << QStringList() << "" << fooRefused;
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « -x » ; voir « tavrel --help ».\n";
    // A beginning of --version is refused like a foreign word, so a longer option added later
    // cannot change what a short form means.
    QTest::newRow("no abbreviation") << QStringList{"--vers"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --vers » ; voir « tavrel --help ».\n";
    QTest::newRow("option with a value") << QStringList{"--help=yes"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --help=yes » ; voir « tavrel --help ».\n";
    QTest::newRow("option with a line break") << QStringList{"--a\nb"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --a?b » ; voir « tavrel --help ».\n";

    QTest::newRow("--json without --info") << QStringList{"--json", "a.bmp"} << 2 << QStringList() << ""
        << "tavrel : --json ne va qu'avec --info ou --compare ; voir « tavrel --help ».\n";
    QTest::newRow("--info without files") << QStringList{"--info", "--json"} << 2 << QStringList() << ""
        << "tavrel : --info demande au moins un fichier ; voir « tavrel --help ».\n";
    QTest::newRow("--info, unknown option") << QStringList{"--info", "a.bmp", "--foo"} << 2 << QStringList()
        << "" << fooRefused;
    // --info has no file here, but --help is answered before that is held against it: the exit
    // code is 0, not the 2 of the row without files.
    QTest::newRow("--info, --help") << QStringList{"--info", "--help"} << 0 << QStringList() << usageLine << "";

    const QString exportUsage = QString::fromUtf8(
        "tavrel : --export demande un fichier à lire et un fichier PNG à écrire ; voir « tavrel --help ».\n");
    const QString thumbnailUsage = QString::fromUtf8("tavrel : --thumbnail demande une taille, un fichier à lire et "
                                                     "un fichier PNG à écrire ; voir « tavrel --help ».\n");
    const auto badSize = [](const QString &size) {
        return QString::fromUtf8("tavrel : la taille « %1 » de --thumbnail n'est pas un nombre de pixels positif ; "
                                 "voir « tavrel --help ».\n").arg(size);
    };
    QTest::newRow("--export, one file") << QStringList{"--export", "a.bmp"} << 2 << QStringList() << ""
        << exportUsage;
    QTest::newRow("--export, three files") << QStringList{"--export", "a.bmp", "b.png", "c.png"} << 2
        << QStringList() << "" << exportUsage;
    // With nothing after the option, the message is the one about missing arguments, not the one
    // about a bad size.
    QTest::newRow("--thumbnail without a size") << QStringList{"--thumbnail"} << 2 << QStringList() << ""
        << thumbnailUsage;
    QTest::newRow("--thumbnail, one file") << QStringList{"--thumbnail", "128", "a.bmp"} << 2 << QStringList()
        << "" << thumbnailUsage;
    QTest::newRow("--thumbnail, size 0") << QStringList{"--thumbnail", "0", "a.bmp", "b.png"} << 2
        << QStringList() << "" << badSize("0");
    // Three names are the right number of arguments, so the count passes and the first name is
    // then read as the size. The message quotes it, which tells the user what is missing.
    QTest::newRow("--thumbnail, a name for a size") << QStringList{"--thumbnail", "a.bmp", "b.png", "c.png"} << 2
        << QStringList() << "" << badSize("a.bmp");
    QTest::newRow("--export and --info") << QStringList{"--info", "--export", "a.bmp", "b.png"} << 2
        << QStringList() << ""
        << QString::fromUtf8(
               "tavrel : --info, --export, --thumbnail et --compare ne vont pas ensemble ; voir « tavrel --help ».\n");
    // One mode is given, so the message is about --json, which an export has no use for, and not
    // about modes that exclude each other.
    QTest::newRow("--export, --json") << QStringList{"--export", "--json", "a.bmp", "b.png"} << 2
        << QStringList() << "" << "tavrel : --json ne va qu'avec --info ou --compare ; voir « tavrel --help ».\n";

    const QString compareUsage = QString::fromUtf8("tavrel : --compare demande deux fichiers à comparer, et "
                                                   "--tolerance un nombre de niveaux ; voir « tavrel --help ».\n");
    const auto badTolerance = [](const QString &tolerance) {
        return QString::fromUtf8("tavrel : la tolérance « %1 » de --compare n'est pas un nombre de niveaux de 0 à "
                                 "255 ; voir « tavrel --help ».\n").arg(tolerance);
    };
    QTest::newRow("--compare, one file") << QStringList{"--compare", "a.bmp"} << 2 << QStringList() << ""
        << compareUsage;
    QTest::newRow("--compare, three files") << QStringList{"--compare", "a.bmp", "b.bmp", "c.bmp"} << 2
        << QStringList() << "" << compareUsage;
    QTest::newRow("--tolerance without its value") << QStringList{"--compare", "a.bmp", "b.bmp", "--tolerance"}
        << 2 << QStringList() << "" << compareUsage;
    // The option takes the next argument whatever it looks like. a.bmp becomes the tolerance and
    // b.bmp is the one file left, and as the number of files is judged before the value, the
    // message is about the files.
    QTest::newRow("--tolerance takes a file for its value")
        << QStringList{"--compare", "--tolerance", "a.bmp", "b.bmp"} << 2 << QStringList() << "" << compareUsage;
    // "-1" follows an option that wants a value, so it is read as that value and refused for its
    // range, not as an unknown option.
    QTest::newRow("--tolerance, negative") << QStringList{"--compare", "--tolerance", "-1", "a.bmp", "b.bmp"} << 2
        << QStringList() << "" << badTolerance("-1");
    // 256 is the first value past the accepted range, which ends at 255, the greatest distance
    // between two levels of an 8-bit channel.
    QTest::newRow("--tolerance, past a channel") << QStringList{"--compare", "a.bmp", "b.bmp", "--tolerance", "256"}
        << 2 << QStringList() << "" << badTolerance("256");
    QTest::newRow("--tolerance, not a number")
        << QStringList{"--compare", "a.bmp", "b.bmp", "--tolerance", "deux"} << 2 << QStringList() << ""
        << badTolerance("deux");
    QTest::newRow("--tolerance without --compare") << QStringList{"--info", "--tolerance", "2", "a.bmp"} << 2
        << QStringList() << ""
        << "tavrel : --tolerance ne va qu'avec --compare ; voir « tavrel --help ».\n";
    QTest::newRow("--compare and --export") << QStringList{"--compare", "--export", "a.bmp", "b.png"} << 2
        << QStringList() << ""
        << QString::fromUtf8("tavrel : --info, --export, --thumbnail et --compare ne vont pas ensemble ; "
                             "voir « tavrel --help ».\n");
}

void tst_CommandLine::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);
    QFETCH(QString, outFirstLine);
    QFETCH(QString, err);

    // The first entry stands for the program's name, as in argv, and is not taken for a file.
    const CommandLine commandLine(QStringList("tavrel") + arguments);
    const Answer answer = answerTo(commandLine);
    QCOMPARE(answer.exitCode, exitCode);
    QCOMPARE(answer.out.section('\n', 0, 0), outFirstLine);
    // The first line alone would not tell an empty output from one that begins with a line break,
    // so emptiness is compared for the whole text.
    QCOMPARE(answer.out.isEmpty(), outFirstLine.isEmpty());
    QCOMPARE(answer.err, err);
    // Rows that end the program have an empty list in the files column without meaning anything by
    // it: the list matters when the window is to open.
    if (exitCode == -1)
        QCOMPARE(commandLine.files(), files);
}

void tst_CommandLine::help()
{
    const Answer answer = answerTo(CommandLine({"tavrel", "--help"}));
    QVERIFY(answer.out.endsWith('\n'));
    // The text ends with a line break, so the last entry is an empty string. It is harmless to the
    // checks below, which look for lines that start with a given text or are too long.
    const QStringList lines = answer.out.split('\n');
    QCOMPARE(lines[0], usageLine);
    QVERIFY2(lines[1].contains("tavrel --info [--json] FICHIER"), qPrintable(lines[1]));
    // The five usage lines come first, at 0 to 4, and the sentence that says what the program does
    // follows them. A new usage line would shift this index, and the list in programConsole_data()
    // as well.
    QVERIFY2(lines[5].contains("bitmap"), qPrintable(lines[5]));
    QVERIFY2(lines[2].contains("tavrel --export FICHIER SORTIE.png"), qPrintable(lines[2]));
    QVERIFY2(lines[3].contains("tavrel --thumbnail TAILLE FICHIER SORTIE.png"), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains("tavrel --compare A.bmp B.bmp [--json] [--tolerance N]"), qPrintable(lines[4]));
    // Two spaces before and one after: an option must open its own line of the list, so a mention
    // of it inside another option's description does not count.
    for (const char *start : {"  FICHIER ", "  --info ", "  --json ", "  --export ", "  --thumbnail ", "  --compare ",
                              "  --tolerance ", "  -h, --help ", "  --version ", "  -- "}) {
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString &line) { return line.startsWith(start); }),
                 qPrintable(start));
    }
    // A terminal of 80 columns must show the help without folding its lines.
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

// Sets or removes the variables that name a display for as long as it
// lives: DISPLAY to `display`, or none at all when it is empty.
class DisplayVariables
{
public:
    explicit DisplayVariables(const QByteArray &display)
    {
        // Saved only when set, because qgetenv() returns the same empty array for a variable that
        // is unset and for one set to nothing, and the destructor has to tell them apart.
        for (const char *name : names) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
    }

    ~DisplayVariables()
    {
        // A name that was not saved was unset before. It is removed again here, since the
        // constructor may have given DISPLAY a value in the meantime.
        for (const char *name : names) {
            if (m_saved.contains(name))
                qputenv(name, m_saved.value(name));
            else
                qunsetenv(name);
        }
    }

private:
    static constexpr const char *names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    QHash<QByteArray, QByteArray> m_saved;
};

void tst_CommandLine::toolkitOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("display");
    // What answersWithoutDisplay() must return. It is true for a report, or for help, version and
    // refusals when no display is known, and false when the arguments call for a window or a
    // display is named.
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outFirstLine");
    QTest::addColumn<QString>("err");

    const QString version = "tavrel " TAVREL_VERSION;
    QTest::newRow("--help") << QStringList{"--help"} << QByteArray() << true << 0 << usageLine << "";
    QTest::newRow("--help, DISPLAY set") << QStringList{"--help"} << QByteArray(":99") << false << 0
        << usageLine << "";
    QTest::newRow("file") << QStringList{"a.bmp"} << QByteArray() << false << -1 << "" << "";
    // The file must not exist for this row: no test here writes a.bmp into the current directory.
    // The result stays true with DISPLAY set, unlike that of --help above, because a report is
    // made without the widgets in both cases.
    QTest::newRow("--info, DISPLAY set") << QStringList{"--info", "a.bmp"} << QByteArray(":99") << true << 1 << ""
        << QString::fromUtf8("tavrel : « a.bmp » : Ce fichier n'existe pas.\n");
    QTest::newRow("unknown option") << QStringList{"--foo"} << QByteArray() << true << 2 << ""
        << fooRefused;

    // A display named on the command line: the widgets start, and answer.
    QTest::newRow("-platform, file") << QStringList{"-platform", "offscreen", "a.bmp"} << QByteArray()
        << false << -1 << "" << "";
    QTest::newRow("-platform, --help") << QStringList{"-platform", "offscreen", "--help"}
        << QByteArray() << false << 0 << usageLine << "";
    QTest::newRow("--platform, --version") << QStringList{"--platform", "offscreen", "--version"}
        << QByteArray() << false << 0 << version << "";
    QTest::newRow("-display, --version") << QStringList{"-display", ":0", "--version"} << QByteArray()
        << false << 0 << version << "";

    // Other options of the toolkit, skipped with their values.
    QTest::newRow("-style, --help") << QStringList{"-style", "fusion", "--help"} << QByteArray() << true
        << 0 << usageLine << "";
    QTest::newRow("-style=, unknown option") << QStringList{"-style=fusion", "--foo"} << QByteArray()
        << true << 2 << "" << fooRefused;
    // --foo is the window's title here. Were it read as an option, the answer would be a refusal
    // with 2 and --version would not be reached.
    QTest::newRow("value that looks like an option")
        << QStringList{"-qwindowtitle", "--foo", "--version"} << QByteArray() << true << 0 << version
        << "";
    QTest::newRow("flags") << QStringList{"-reverse", "--widgetcount", "-testability", "-nograb",
                                          "-dograb", "-qdebug", "-qdevel", "--version"}
        << QByteArray() << true << 0 << version << "";
    // An option missing from the program's list would be refused as unknown, and one listed
    // without its value would leave that value behind as a file. --version comes last so that the
    // whole row has to be passed over first. Two options are tried in both forms, with "=" and
    // with a separate value.
    QTest::newRow("options with values")
        << QStringList{"-platformpluginpath", "/p", "-platformtheme", "gtk3", "-plugin", "evdev",
                       "-qwindowgeometry", "1x1", "-qwindowicon", "i.png", "-geometry", "1x1",
                       "-icon", "i.png", "-title", "t", "-session", "s", "-stylesheet", "s.qss",
                       "-stylesheet=s.qss", "-qmljsdebugger", "port:1", "-qmljsdebugger=port:1",
                       "-name", "n", "-visual", "33", "--version"}
        << QByteArray() << true << 0 << version << "";
    // The value is missing at the end of the list, so the option is not recognised as the
    // toolkit's and gets the ordinary refusal.
    QTest::newRow("-session without its value") << QStringList{"-session"} << QByteArray() << true << 2
        << "" << "tavrel : option inconnue « -session » ; voir « tavrel --help ».\n";
}

void tst_CommandLine::toolkitOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, display);
    QFETCH(bool, withoutDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, outFirstLine);
    QFETCH(QString, err);

    arguments.prepend("tavrel");
    // Built before the display variables are changed, while the list already has the program's
    // name in front. The parsed answer is thus checked apart from the environment, which matters
    // to answersWithoutDisplay() below.
    const Answer answer = answerTo(CommandLine(arguments, CommandLine::ToolkitOptions::Present));
    QCOMPARE(answer.exitCode, exitCode);
    QCOMPARE(answer.out.section('\n', 0, 0), outFirstLine);
    QCOMPARE(answer.err, err);

    // Only X11 and Wayland can lack a display; their variables name it.
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const DisplayVariables variables(display);
#else
    // Elsewhere there is always a display; the reports need none anyway.
    withoutDisplay = arguments.contains("--info");
#endif
    // Where DisplayVariables is used, it lives until the function returns, so this call sees the
    // row's display and no other, and the next row finds the environment as it was.
    QCOMPARE(CommandLine::answersWithoutDisplay(arguments), withoutDisplay);
}

void tst_CommandLine::openFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("err");

    const QString red = bitmaps::writeIn(m_dir, "red.bmp", bitmaps::filled(5, 3, Qt::red));
    const QString blue = bitmaps::writeIn(m_dir, "blue.bmp", bitmaps::filled(2, 7, Qt::blue));
    // Its bare name is used in the row below, since an absolute path would start with something
    // other than a dash. It is found through the current directory.
    bitmaps::writeIn(m_dir, "-dash.bmp", bitmaps::filled(4, 4, Qt::green));
    const QString folder = m_dir.filePath("folder.bmp");
    // info_data() makes the same folder, and mkpath() also succeeds when the folder is already
    // there.
    QVERIFY(QDir().mkpath(folder));
    const QString missing = m_dir.filePath("missing.bmp");

    const QStringList zeros{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"};
    // Five pixels of 3 bytes make 15, padded to 16; three such rows and 54 bytes of headers make
    // 102. The 4 by 4 picture has the same size: four rows of 12 bytes are 48 too.
    const QStringList redStatus{"Largeur=5 pixels", "Hauteur=3 pixels", "Taille=102 octets"};

    QTest::newRow("bitmap") << QStringList{red} << redStatus << QSize(5, 3) << "" << "";
    QTest::newRow("name starting with a dash, after --") << QStringList{"--", "-dash.bmp"}
        << QStringList{"Largeur=4 pixels", "Hauteur=4 pixels", "Taille=102 octets"}
        << QSize(4, 4) << "" << "";
    QTest::newRow("missing file") << QStringList{missing} << zeros << QSize() << "n'existe pas"
        << "";
    QTest::newRow("folder") << QStringList{folder} << zeros << QSize() << "dossier" << "";
    QTest::newRow("named pipe") << QStringList{m_pipe.path()} << zeros << QSize() << "fichier ordinaire"
        << "";
    // The missing file is in second place, so it is named as ignored and brings no message box:
    // files after the first are not even tried.
    QTest::newRow("several files") << QStringList{blue, missing, red}
        << QStringList{"Largeur=2 pixels", "Hauteur=7 pixels", "Taille=110 octets"}
        << QSize(2, 7) << ""
        << QString("tavrel : seul le premier fichier est ouvert ; fichiers ignorés : « %1 », « %2 ».\n")
               .arg(missing, red);
}

void tst_CommandLine::openFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, status);
    QFETCH(QSize, picture);
    QFETCH(QString, reason);
    QFETCH(QString, err);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const CommandLine commandLine(QStringList("tavrel") + arguments);
    const Answer answer = answerTo(commandLine);
    QCOMPARE(answer.exitCode, -1);
    QCOMPARE(answer.err, err);

    QString warning;
    // Has to be in place before loadFile(), since the box is expected to have been answered by the
    // time that call returns.
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        warning = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    if (!commandLine.files().isEmpty())
        window.loadFile(commandLine.files().constFirst());

    // Works both ways: a box must appear when the row has a reason, and none may appear when it
    // has not. The text check that follows holds by itself for an empty reason.
    QCOMPARE(message.answered(), !reason.isEmpty());
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    QCOMPARE(statusTexts(window), status);
    const QPixmap shown = shownPixmap(window.findChild<QLabel *>("imageBMP"));
    // A null pixmap has the size 0 by 0, while the rows write QSize(), which is -1 by -1, so the
    // null case is turned into the rows' form.
    QCOMPARE(shown.isNull() ? QSize() : shown.size(), picture);
}

// The real program's environment, with or without a display. On Unix it
// reads and writes text as UTF-8, as in a UTF-8 terminal.
static QProcessEnvironment programEnvironment(bool display, const QString &runtimeDirectory)
{
    // Starts from this process's own environment, so that whatever the program needs to find its
    // libraries is kept, and changes only what decides on the display and the encoding.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        // One of these left behind, from the developer's desktop or the test runner, would be
        // enough to name a display.
        for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(variable);
    }
    // Without it, Qt warns on standard error that it makes one.
    environment.insert("XDG_RUNTIME_DIR", runtimeDirectory);
#ifdef Q_OS_UNIX
    // LC_ALL overrides LANG and the other LC_ variables, so the caller's locale has no say in how
    // the program encodes its messages.
    environment.insert("LC_ALL", "C.UTF-8");
#endif
    return environment;
}

// Whether QProcess hands `arguments` to the program as they are: Windows
// passes them as UTF-16, Unix as bytes in this process's encoding, which
// the program reads as UTF-8.
static bool reachProgramIntact(const QStringList &arguments)
{
#ifdef Q_OS_UNIX
    for (const QString &argument : arguments) {
        // Plain ASCII is the same in both encodings, so most rows run under an ordinary locale.
        // Greek under a Latin-1 locale would differ here, and the test is skipped instead of
        // failing on a name that was already lost before the program started.
        if (argument.toLocal8Bit() != argument.toUtf8())
            return false;
    }
#else
    Q_UNUSED(arguments);
#endif
    return true;
}

static QString programPath()
{
    // Starts from the folder of the test program, because the current directory is the temporary
    // one by the time this is called.
    return QDir(QCoreApplication::applicationDirPath()).filePath(TAVREL_FROM_TESTS);
}

// None of these letters exists in Latin-1, so a step that goes through that encoding, on the way
// in or out, would change the text and show up in the comparison.
static const QString greekAndJapanese = QString::fromUtf8("日本語-Ελληνικά");

void tst_CommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outFirstLine");
    QTest::addColumn<QString>("err");
    QTest::addColumn<bool>("display");

    const QString version = "tavrel " TAVREL_VERSION;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usageLine << "" << true;
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "" << true;
    QTest::newRow("toolkit option first") << QStringList{"-platform", "offscreen", "--version"}
        << 0 << version << "" << true;
    QTest::newRow("unknown option") << QStringList{"--foo", "a.bmp"} << 2 << "" << fooRefused << true;
    QTest::newRow("unknown option in Greek and Japanese") << QStringList{"--" + greekAndJapanese}
        << 2 << ""
        << QString("tavrel : option inconnue « --%1 » ; voir « tavrel --help ».\n").arg(greekAndJapanese)
        << true;
    QTest::newRow("--help, no display") << QStringList{"--help"} << 0 << usageLine << "" << false;
    QTest::newRow("-h, no display") << QStringList{"-h"} << 0 << usageLine << "" << false;
    QTest::newRow("--version, no display") << QStringList{"--version"} << 0 << version << "" << false;
    QTest::newRow("toolkit options, no display") << QStringList{"-style", "fusion", "--version"}
        << 0 << version << "" << false;
    // The environment names no display, but the arguments do: the answer must be the same as from
    // the row above, where nothing names one.
    QTest::newRow("-platform, no display") << QStringList{"-platform", "offscreen", "--version"}
        << 0 << version << "" << false;
    QTest::newRow("unknown option, no display") << QStringList{"--foo", "a.bmp"} << 2 << "" << fooRefused
        << false;
}

void tst_CommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outFirstLine);
    QFETCH(QString, err);
    QFETCH(bool, display);

    if (!reachProgramIntact(arguments))
        QSKIP("This process's locale cannot pass these arguments as UTF-8");
    // When a check below fails and returns early, the destructor of QProcess kills the program if
    // it is still running.
    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(display, m_dir.path()));
    tavrel.start(programPath(), arguments);
    // A program that made its window would wait in its event loop instead.
    QVERIFY(tavrel.waitForFinished(10000));

    // Comes before the exit code, which means nothing when the program crashed.
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    const QString out = QString::fromUtf8(tavrel.readAllStandardOutput());
    QCOMPARE(out.section('\n', 0, 0), outFirstLine);
    QCOMPARE(out.isEmpty(), outFirstLine.isEmpty());
    // Compared whole, so a warning from the toolkit would fail the row as much as a wrong message.
    // This is why programEnvironment() sets a runtime directory.
    QCOMPARE(QString::fromUtf8(tavrel.readAllStandardError()), err);
}

// Alone in a folder, without its window's library, the program still answers
// what needs no window, and says why its window cannot open.
void tst_CommandLine::programWithoutItsWindowLibrary_data()
{
    QTest::addColumn<bool>("display");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errStart");

    const QString picture = bitmaps::writeIn(m_dir, "alone.bmp", bitmaps::filled(5, 3, Qt::red));
    QTest::newRow("--info") << false << QStringList{"--info", picture} << 0 << "Fichier : " << "";
    // Only the start is given, as what follows it is not the same on each system. The row has a
    // display, so that the absent library is what stops the window.
    QTest::newRow("window") << true << QStringList{} << 1 << ""
        << QString::fromUtf8("tavrel : la fenêtre ne peut pas s'ouvrir : ");
}

void tst_CommandLine::programWithoutItsWindowLibrary()
{
    QFETCH(bool, display);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, errStart);

    const QString alone = m_dir.filePath("alone/" + QFileInfo(programPath()).fileName());
    // The two rows share one copy, made by whichever runs first: QFile::copy() does not overwrite
    // and would fail on the second. It carries the permissions over, so the copy can be run.
    if (!QFileInfo::exists(alone)) {
        QVERIFY(QDir(m_dir.path()).mkpath("alone"));
        QVERIFY(QFile::copy(programPath(), alone));
    }
    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(display, m_dir.path()));
    tavrel.start(alone, arguments);
    QVERIFY(tavrel.waitForFinished(10000));

    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    const QString out = QString::fromUtf8(tavrel.readAllStandardOutput());
    // An empty start means that nothing at all may be written. startsWith() alone would accept any
    // text in that case. Standard error is treated the same way below.
    QVERIFY2(outStart.isEmpty() ? out.isEmpty() : out.startsWith(outStart), qPrintable(out));
    const QString err = QString::fromUtf8(tavrel.readAllStandardError());
    QVERIFY2(errStart.isEmpty() ? err.isEmpty() : err.startsWith(errStart), qPrintable(err));
}

// The reports, the thumbnails and, without a display, the version start
// without the toolkit's widgets, which the window's library brings: the
// system's loader lists what it loads.
void tst_CommandLine::answersWithoutWidgets()
{
#if !defined(Q_OS_LINUX) || !defined(__GLIBC__)
    QSKIP("Lists the libraries loaded through the GNU C library's loader");
#else
    const QString picture = bitmaps::writeIn(m_dir, "loaded.bmp", bitmaps::filled(5, 3, Qt::red));
    auto librariesLoaded = [&](bool display, const QStringList &arguments) {
        QProcessEnvironment environment = programEnvironment(display, m_dir.path());
        // Makes the loader write each file it handles to standard error. That text mixes with the
        // program's own messages, so it is searched here and not compared.
        environment.insert("LD_DEBUG", "files");
        QProcess tavrel;
        tavrel.setProcessEnvironment(environment);
        tavrel.start(programPath(), arguments);
        tavrel.waitForFinished(10000);
        return QString::fromUtf8(tavrel.readAllStandardError());
    };
    const QString thumbnail = m_dir.filePath("loaded.png");
    for (const QStringList &arguments : {QStringList{"--info", picture}, QStringList{"--version"},
                                         QStringList{"--thumbnail", "16", picture, thumbnail}}) {
        const QString loaded = librariesLoaded(false, arguments);
        // Shows that the list really came through: if the program had not started or the loader
        // had said nothing, the next check would pass on an empty text.
        QVERIFY2(loaded.contains("Gui"), qPrintable(arguments.join(' ')));
        QVERIFY2(!loaded.contains("Widgets"), qPrintable(arguments.join(' ')));
    }
    // With a display the version is answered by the window's library.
    QVERIFY(librariesLoaded(true, {"--version"}).contains("Widgets"));
#endif
}

void tst_CommandLine::info_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The files of the JSON document, in order, and their anomalies' codes;
    // empty for a text report.
    QTest::addColumn<QStringList>("reported");
    // One entry for each reported file, holding its codes joined by commas, or an empty string
    // when the file has none.
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("err");

    const QString red = bitmaps::writeIn(m_dir, "red.bmp", bitmaps::filled(5, 3, Qt::red));
    QByteArray planes = bitmaps::filled(2, 2, Qt::blue);
    // Byte 26 is the field for the planes: 14 bytes of file header, then 12 into the info header.
    // A bitmap has 1 there, so 2 gives a single anomaly in a file that is otherwise whole.
    bitmaps::putLe16(planes, 26, 2);
    const QString twoPlanes = bitmaps::writeIn(m_dir, "planes.bmp", planes);
    const QString png = bitmaps::writeIn(m_dir, "picture.png", bitmaps::encoded(QImage(2, 2, QImage::Format_RGB32), "png"));
    const QString missing = m_dir.filePath("missing.bmp");
    const QString folder = m_dir.filePath("folder.bmp");
    QVERIFY(QDir().mkpath(folder));
    auto warning = [](const QString &file, const QString &reason) {
        // The form of arg() with two values replaces both at once, so a "%2" inside a path would
        // not be taken for the place of the reason.
        return QString::fromUtf8("tavrel : « %1 » : %2\n").arg(file, reason);
    };

    QTest::newRow("text") << QStringList{"--info", red} << 0 << QStringList() << QStringList() << "";
    QTest::newRow("json, two files") << QStringList{"--info", "--json", red, twoPlanes} << 0
        << QStringList{red, twoPlanes} << QStringList{"", "planes-not-one"} << "";
    QTest::newRow("--json first") << QStringList{"--json", "--info", twoPlanes} << 0 << QStringList{twoPlanes}
        << QStringList{"planes-not-one"} << "";
    // One good file in the midst of four that fail: it is reported all the same, the messages keep
    // the order of the arguments, and a single failure is enough for exit code 1. The pipe must be
    // refused without being opened for reading, which would wait for a writer.
    QTest::newRow("files that cannot be read")
        << QStringList{"--info", "--json", missing, red, folder, m_pipe.path(), png} << 1 << QStringList{red}
        << QStringList{""}
        << warning(missing, "Ce fichier n'existe pas.") + warning(folder, "C'est un dossier.")
               + warning(m_pipe.path(), "Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket).")
               + warning(png, QString::fromUtf8("Ce n'est pas une image bitmap : le fichier ne commence pas par « BM »."));
    QTest::newRow("text, none read") << QStringList{"--info", missing} << 1 << QStringList() << QStringList()
        << warning(missing, "Ce fichier n'existe pas.");
}

// The reports need no display, whether one is known or not.
void tst_CommandLine::info()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, reported);
    QFETCH(QStringList, codes);
    QFETCH(QString, err);

    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(false, m_dir.path()));
    tavrel.start(programPath(), arguments);
    QVERIFY(tavrel.waitForFinished(10000));
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tavrel.readAllStandardError()), err);
    const QByteArray out = tavrel.readAllStandardOutput();

    if (!arguments.contains("--json")) {
        const QString text = QString::fromUtf8(out);
        // Holds because a text row names one file: either it is read and reported, or the exit
        // code is 1 and nothing is written.
        QCOMPARE(text.isEmpty(), exitCode != 0);
        if (!text.isEmpty()) {
            QVERIFY2(text.startsWith("Fichier : " + arguments.last() + "\n"), qPrintable(text));
            QVERIFY(text.endsWith(QString::fromUtf8("Aucune anomalie.\n")));
        }
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray files = document.array();
    // Files that could not be read have no entry in the array, so its length is that of the row's
    // list. The check also guards the at(i) calls below, as it returns when the lengths differ.
    QCOMPARE(files.size(), reported.size());
    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject report = files.at(i).toObject();
        QCOMPARE(report["file"].toString(), reported.at(i));
        QCOMPARE(report["headerForm"].toString(), QString("windows-3"));
        const QJsonArray fields = report["fields"].toArray();
        // Five fields of the file header and the info header's own size come before the width,
        // which makes it the seventh. Its offset is 14 + 4 = 18.
        const QJsonObject width = fields.at(6).toObject();
        QCOMPARE(width["name"].toString(), QString("biWidth"));
        QCOMPARE(width["offset"].toInt(), 18);
        QCOMPARE(width["size"].toInt(), 4);
        // The raw value is written byte by byte with spaces between, so a field of 4 bytes splits
        // into four parts.
        QCOMPARE(width["raw"].toString().split(' ').size(), 4);
        QCOMPARE(width["value"].toInt(), report["width"].toInt());
        QStringList found;
        for (const QJsonValue &anomaly : report["anomalies"].toArray()) {
            found << anomaly["code"].toString();
            QVERIFY(!anomaly["message"].toString().isEmpty());
        }
        QCOMPARE(found.join(','), codes.at(i));
        // Must be there even when a file has nothing to put in them, so that readers of the JSON
        // need not test for the keys.
        for (const char *key : {"ranges", "masks", "palette", "colourSpace"})
            QVERIFY2(report.contains(key), key);
    }
}

void tst_CommandLine::exportPicture_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The PNG's size; none when nothing is written.
    QTest::addColumn<QSize>("written");
    QTest::addColumn<QString>("err");

    QImage picture(300, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString wide = bitmaps::writeIn(m_dir, "wide.bmp", bitmaps::fromImage(picture));
    // A row is 300 × 3 = 900 bytes without padding, so three rows are kept behind the 54 bytes of
    // headers, and the other 117 are left undefined. The program still exports the picture, with 0
    // and a message.
    const QString cut = bitmaps::writeIn(m_dir, "cut.bmp", bitmaps::fromImage(picture).left(54 + 900 * 3));
    const QString out = m_dir.filePath("out.png");
    const QString missing = m_dir.filePath("missing.bmp");
    const auto message = [](const QString &file, const QString &reason) {
        return QString::fromUtf8("tavrel : « %1 » : %2\n").arg(file, reason);
    };

    QTest::newRow("export") << QStringList{"--export", wide, out} << 0 << QSize(300, 120) << "";
    QTest::newRow("export, undefined pixels") << QStringList{"--export", cut, out} << 0 << QSize(300, 120)
        << message(cut, QString::fromUtf8("Une partie de l'image n'est pas définie par le fichier : ses pixels "
                                          "sont transparents dans le PNG."));
    // The longer side becomes 128, and the height follows: 120 × 128 / 300 = 51.2, which gives 51.
    QTest::newRow("thumbnail 128") << QStringList{"--thumbnail", "128", wide, out} << 0 << QSize(128, 51) << "";
    // The size is a limit and not a target: 1024 is more than the picture's 300, so it keeps its
    // own size.
    QTest::newRow("thumbnail larger than the picture") << QStringList{"--thumbnail", "1024", wide, out} << 0
        << QSize(300, 120) << "";
    QTest::newRow("missing picture") << QStringList{"--export", missing, out} << 1 << QSize()
        << message(missing, "Ce fichier n'existe pas.");
    QTest::newRow("thumbnail of a missing picture") << QStringList{"--thumbnail", "128", missing, out} << 1
        << QSize() << message(missing, "Ce fichier n'existe pas.");
    QTest::newRow("the picture itself") << QStringList{"--export", wide, wide} << 1 << QSize()
        << message(wide, QString::fromUtf8("c'est le fichier de l'image elle-même, que Tavrel ne remplace jamais."));
}

// Without a display; the PNG appears whole, or nothing is left.
void tst_CommandLine::exportPicture()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QSize, written);
    QFETCH(QString, err);

    // An earlier row may have left its PNG. Without this, its size could pass for the result of a
    // program that wrote nothing.
    QFile::remove(m_dir.filePath("out.png"));
    // Listed after the removal, so a row that fails must leave exactly these names: neither
    // out.png nor a half-written file beside it. QDir::System brings in the named pipe, which an
    // ordinary listing leaves out.
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System, QDir::Name);
    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(false, m_dir.path()));
    tavrel.start(programPath(), arguments);
    QVERIFY(tavrel.waitForFinished(10000));
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tavrel.readAllStandardError()), err);
    QCOMPARE(tavrel.readAllStandardOutput(), QByteArray());
    if (written.isValid()) {
        QCOMPARE(QImageReader(m_dir.filePath("out.png"), "png").size(), written);
    } else {
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System, QDir::Name), before);
    }
}

void tst_CommandLine::compare_data()
{
    QTest::addColumn<QStringList>("arguments");
    // 0 when the pictures are identical, 1 when they differ, and 2 when one cannot be read, so
    // that a script can tell a difference from a failure. --info uses 1 for files it cannot read.
    QTest::addColumn<int>("exitCode");
    // The whole text, or the whole JSON document.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QImage picture(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            picture.setPixel(x, y, qRgb(40 * x, 60 * y, 200));
    }
    const QString a = bitmaps::writeIn(m_dir, "compared-a.bmp", bitmaps::fromImage(picture));
    QImage changed = picture;
    // The pixel was (80, 60, 200) and becomes (83, 60, 198): red goes up by 3 and blue down by 2,
    // and both are expected as distances without a sign.
    changed.setPixel(2, 1, qRgb(80 + 3, 60, 200 - 2));
    const QString b = bitmaps::writeIn(m_dir, "compared-b.bmp", bitmaps::fromImage(changed));
    QImage wider(5, 3, QImage::Format_RGB32);
    wider.fill(Qt::black);
    // The first four columns repeat the picture and the fifth stays black, so the sizes differ
    // while the common part does not.
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            wider.setPixel(x, y, picture.pixel(x, y));
    }
    const QString wide = bitmaps::writeIn(m_dir, "compared-wide.bmp", bitmaps::fromImage(wider));
    const QString text = bitmaps::writeIn(m_dir, "compared-text.bmp", "pas une image");
    const QString missing = m_dir.filePath("missing.bmp");
    const auto named = [](const QString &file) { return QString::fromUtf8("« %1 »").arg(file); };
    const auto message = [&](const QString &file, const QString &reason) {
        return QString::fromUtf8("tavrel : %1 : %2\n").arg(named(file), reason);
    };

    QTest::newRow("the same file") << QStringList{"--compare", a, a} << 0
        << QString::fromUtf8("A : %1, 4 × 3 pixels\nB : %1, 4 × 3 pixels\nPixels comparés : 12\n"
                             "Pixels différents : 0\nPlus grande différence : rouge 0, vert 0, bleu 0, alpha 0\n"
                             "Les images sont identiques.\n").arg(named(a))
        << "";
    QTest::newRow("one pixel apart") << QStringList{"--compare", a, b} << 1
        << QString::fromUtf8("A : %1, 4 × 3 pixels\nB : %2, 4 × 3 pixels\nPixels comparés : 12\n"
                             "Pixels différents : 1\nPremière différence : x=2 y=1\n"
                             "Plus grande différence : rouge 3, vert 0, bleu 2, alpha 0\n"
                             "Les images diffèrent.\n").arg(named(a), named(b))
        << "";
    QTest::newRow("one pixel apart, JSON") << QStringList{"--compare", "--json", a, b} << 1
        << R"({"identical": false, "widthA": 4, "heightA": 3, "widthB": 4, "heightB": 3,
               "comparedPixels": 12, "differentPixels": 1, "firstDifference": {"x": 2, "y": 1},
               "maxDifference": {"red": 3, "green": 0, "blue": 2, "alpha": 0}})"
        << "";
    // The tolerance includes its own value: a distance of 3 is accepted at 3. The greatest
    // difference is still given as measured, although no pixel counts as different.
    QTest::newRow("within the tolerance") << QStringList{"--compare", a, b, "--tolerance", "3"} << 0
        << QString::fromUtf8("A : %1, 4 × 3 pixels\nB : %2, 4 × 3 pixels\nTolérance : 3 niveaux par canal.\n"
                             "Pixels comparés : 12\nPixels différents : 0\n"
                             "Plus grande différence : rouge 3, vert 0, bleu 2, alpha 0\n"
                             "Les images sont identiques.\n").arg(named(a), named(b))
        << "";
    // The red channel's 3 is over 2, so the pixel counts again; blue's 2 alone would have passed.
    // The options come in another order than in the rows above, which must not matter.
    QTest::newRow("past the tolerance, JSON") << QStringList{"--json", "--tolerance", "2", "--compare", a, b} << 1
        << R"({"identical": false, "widthA": 4, "heightA": 3, "widthB": 4, "heightB": 3,
               "comparedPixels": 12, "differentPixels": 1, "firstDifference": {"x": 2, "y": 1},
               "maxDifference": {"red": 3, "green": 0, "blue": 2, "alpha": 0}})"
        << "";
    // A difference in size is enough for exit code 1, even though the 4 × 3 = 12 pixels in common
    // are the same.
    QTest::newRow("sizes differ, common part the same") << QStringList{"--compare", wide, a} << 1
        << QString::fromUtf8("A : %1, 5 × 3 pixels\nB : %2, 4 × 3 pixels\n"
                             "Les tailles diffèrent : seule la partie commune en haut à gauche est comparée.\n"
                             "Pixels comparés : 12\nPixels différents : 0\n"
                             "Plus grande différence : rouge 0, vert 0, bleu 0, alpha 0\n"
                             "Les images diffèrent.\n").arg(named(wide), named(a))
        << "";
    // With no differing pixel the first difference is null, yet "identical" is false because of
    // the sizes.
    QTest::newRow("sizes differ, JSON") << QStringList{"--compare", "--json", a, wide} << 1
        << R"({"identical": false, "widthA": 4, "heightA": 3, "widthB": 5, "heightB": 3,
               "comparedPixels": 12, "differentPixels": 0, "firstDifference": null,
               "maxDifference": {"red": 0, "green": 0, "blue": 0, "alpha": 0}})"
        << "";
    QTest::newRow("A missing") << QStringList{"--compare", missing, a} << 2 << ""
        << message(missing, "Ce fichier n'existe pas.");
    // A failure leaves standard output empty even under --json, so a caller must look at the exit
    // code before reading a document.
    QTest::newRow("B missing, JSON") << QStringList{"--compare", "--json", a, missing} << 2 << ""
        << message(missing, "Ce fichier n'existe pas.");
    QTest::newRow("B a folder") << QStringList{"--compare", a, m_dir.path()} << 2 << ""
        << message(m_dir.path(), "C'est un dossier.");
    QTest::newRow("B not a picture") << QStringList{"--compare", a, text} << 2 << ""
        << message(text, QString::fromUtf8("Image illisible : son format n'est pas reconnu."));
}

// Without a display.
void tst_CommandLine::compare()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(false, m_dir.path()));
    tavrel.start(programPath(), arguments);
    QVERIFY(tavrel.waitForFinished(10000));
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(tavrel.readAllStandardError()), err);
    const QByteArray written = tavrel.readAllStandardOutput();
    // Failed rows with --json come here too, since their output is empty and would not parse.
    if (!arguments.contains("--json") || out.isEmpty()) {
        QCOMPARE(QString::fromUtf8(written), out);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(written, &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // Compared as objects, so the order of the keys and the spacing are free, but a key that is
    // missing, added or has another value fails.
    QCOMPARE(document.object(), QJsonDocument::fromJson(out.toUtf8()).object());
}

void tst_CommandLine::infoReadsRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("read");
    // The line that says what was read, empty for none.
    QTest::addColumn<QString>("readLine");

    bitmaps::Parts parts;
    parts.width = 70;
    parts.height = 4;
    parts.bitsPerPixel = 8;
    // 100 colours where 8 bits could name 256: a stored index may then point past the palette, and
    // the rows have to be read to find out.
    for (int i = 0; i < 100; ++i)
        parts.palette << qRgb(i, i, i);
    parts.coloursUsed = 100;
    // One pixel, at (66, 2), has the index 180, past the last colour at 99. The others have their
    // x, 69 at most.
    parts.pixels = bitmaps::packRows(70, 4, 8, [](int x, int y) { return quint64(x == 66 && y == 2 ? 180 : x); });
    const QString rowsRead = QString::fromUtf8(
        "Les lignes de pixels ont été lues, la palette étant plus courte que la profondeur ne le permet.");
    QTest::newRow("index past a short palette") << bitmaps::assemble(parts) << "palette-short" << "rows" << rowsRead;
    // Now the highest index is 69. The palette is as short as before but nothing points past it,
    // so there is no anomaly, while the report still says that the rows were read.
    parts.pixels = bitmaps::packRows(70, 4, 8, [](int x, int) { return quint64(x); });
    QTest::newRow("indices within a short palette") << bitmaps::assemble(parts) << "" << "rows" << rowsRead;

    // 60000 x 60000 pixels of 24 bits: the headers alone, whatever the rows.
    QTest::newRow("giant without a palette") << bitmaps::header(0xffffffffu, 60000, 60000)
                                                    + QByteArray(180000, '\x7f')
                                             << "file-size-mismatch,pixel-data-short" << "none" << QString();
}

void tst_CommandLine::infoReadsRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, codes);
    QFETCH(QString, read);
    QFETCH(QString, readLine);

    const QString path = bitmaps::writeIn(m_dir, "rows.bmp", bytes);
    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(false, m_dir.path()));
    tavrel.start(programPath(), {"--info", "--json", path});
    QVERIFY(tavrel.waitForFinished(10000));
    QCOMPARE(tavrel.exitCode(), 0);
    const QJsonObject report = QJsonDocument::fromJson(tavrel.readAllStandardOutput()).array().at(0).toObject();
    QStringList found;
    for (const QJsonValue &anomaly : report["anomalies"].toArray())
        found << anomaly["code"].toString();
    QCOMPARE(found.join(','), codes);
    QCOMPARE(report["pixelDataRead"].toString(), read);

    // The first run has finished and its output has been read, so the same QProcess can start
    // again. It keeps the environment set above.
    tavrel.start(programPath(), {"--info", path});
    QVERIFY(tavrel.waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(tavrel.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // When no line is expected, the last one is compared with itself and the count below does the
    // work: no line may then speak of rows read. Otherwise the line must be the last one and occur
    // once.
    QCOMPARE(lines.last(), readLine.isEmpty() ? lines.last() : readLine);
    QCOMPARE(lines.filter(QString::fromUtf8("ont été lues")).size(), readLine.isEmpty() ? 0 : 1);
}

void tst_CommandLine::programWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("ignored");

    const QString red = bitmaps::writeIn(m_dir, "red.bmp", bitmaps::filled(5, 3, Qt::red));
    const QString named = bitmaps::writeIn(m_dir, greekAndJapanese + ".bmp",
                                           bitmaps::filled(5, 3, Qt::red));

    // b.bmp does not exist and need not: a file that is ignored is named in the message without
    // being looked for.
    QTest::newRow("-platform, no display") << QStringList{"-platform", "offscreen", red, "b.bmp"}
        << false << "b.bmp";
    QTest::newRow("names in Greek and Japanese")
        << QStringList{named, greekAndJapanese + " 2.bmp"} << true << greekAndJapanese + " 2.bmp";
}

// The program tells on standard error that it ignores the second file, and
// then, its window shown, keeps running.
void tst_CommandLine::programWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QString, ignored);

    if (!reachProgramIntact(arguments))
        QSKIP("This process's locale cannot pass these arguments as UTF-8");
    QProcess tavrel;
    tavrel.setProcessEnvironment(programEnvironment(display, m_dir.path()));
    // waitForReadyRead() and readAll() follow the current read channel, which would be standard
    // output without this.
    tavrel.setReadChannel(QProcess::StandardError);
    tavrel.start(programPath(), arguments);
    QByteArray err;
    // The message may arrive in pieces, so reading goes on until a line is complete. The loop also
    // ends when nothing comes for ten seconds or the program stops, and the checks below then fail
    // with what was read.
    while (!err.contains('\n') && tavrel.waitForReadyRead(10000))
        err += tavrel.readAll();
    // Still running 300 ms after its message, the program is taken to be in its event loop. If it
    // has ended, everything it wrote becomes the failure's text.
    QVERIFY2(!tavrel.waitForFinished(300), tavrel.readAllStandardOutput() + err + tavrel.readAll());
    // Nobody will close the window, so the program is killed, and the wait that follows lets it go
    // before the QProcess is destroyed.
    tavrel.kill();
    tavrel.waitForFinished();

    QCOMPARE(QString::fromUtf8(err),
             QString("tavrel : seul le premier fichier est ouvert ; fichier ignoré : « %1 ».\n")
                 .arg(ignored));
}

void tst_CommandLine::programConsole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("--version") << QStringList{"--version"} << QStringList{"tavrel " TAVREL_VERSION};
    // The help is longer than this: consoleLines() reads as many lines as are listed here and
    // trims each one, so the list of options is not compared and any indent is left out.
    QTest::newRow("--help") << QStringList{"--help"}
        << QStringList{usageLine, "tavrel --info [--json] FICHIER...", "tavrel --export FICHIER SORTIE.png",
                       "tavrel --thumbnail TAILLE FICHIER SORTIE.png",
                       "tavrel --compare A.bmp B.bmp [--json] [--tolerance N]",
                       "Affiche une image bitmap Windows (.bmp) et les valeurs de son en-tête."};
    QTest::newRow("unknown option in Greek") << QStringList{QString::fromUtf8("--Ελληνικά")}
        << QStringList{QString::fromUtf8("tavrel : option inconnue « --Ελληνικά » ; voir « tavrel --help ».")};
}

#ifdef Q_OS_WIN

// Closes a handle when it goes.
struct HandleCloser
{
    HANDLE handle;
    // Copying one would close the same handle twice, so they are built where they are used and
    // stay there.
    ~HandleCloser() { CloseHandle(handle); }
};

// The first lines that the program, started with `arguments` from a
// console, writes into that console: one with no window, held by a command
// interpreter that waits for a key, which this process attaches to.
static QStringList consoleLines(const QString &program, const QStringList &arguments, int count)
{
    STARTUPINFOW startup = {};
    // Windows wants the structure's size here. The rest stays zero, so no standard handles are
    // imposed on the processes started with it.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder;
    // An array and not a pointer to a literal, because CreateProcessW() may write into the command
    // line it is given. What "pause" prints goes to nul, so that the console is still blank when
    // the program writes into it.
    wchar_t holderCommand[] = L"cmd.exe /c pause > nul";
    if (!CreateProcessW(nullptr, holderCommand, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &holder))
        return {"cmd.exe does not start"};
    const HandleCloser holderProcess{holder.hProcess}, holderThread{holder.hThread};
    // Wine may tie a process without a console to a hidden one all the same.
    FreeConsole();
    QElapsedTimer clock;
    clock.start();
    // The console comes into being while the new process starts, so the first attempts may fail.
    // They are repeated every 20 ms for ten seconds, after which the helper is ended and the
    // returned text makes the comparison fail with its reason.
    while (!AttachConsole(holder.dwProcessId)) {
        if (clock.hasExpired(10000)) {
            TerminateProcess(holder.hProcess, 0);
            return {"no console to attach to"};
        }
        Sleep(20);
    }

    // The quotes keep a path or an argument with spaces in one piece. They do nothing for an
    // argument that has a quote of its own or ends with a backslash, so the rows must not use such
    // arguments.
    QString command = '"' + QDir::toNativeSeparators(program) + '"';
    for (const QString &argument : arguments)
        command += " \"" + argument + '"';
    PROCESS_INFORMATION tavrel;
    QStringList lines;
    // With no creation flags the program shares this process's console, which is the helper's
    // since AttachConsole(). If it does not start, the list stays empty and the comparison fails.
    if (CreateProcessW(nullptr, reinterpret_cast<wchar_t *>(command.data()), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &tavrel)) {
        // The screen is read once the program has ended, or it might be read before the lines are
        // written.
        WaitForSingleObject(tavrel.hProcess, 10000);
        CloseHandle(tavrel.hProcess);
        CloseHandle(tavrel.hThread);
        // CONOUT$ names the screen of the attached console even when this process's standard
        // output is redirected, as it often is under a test runner. Reading characters back needs
        // GENERIC_READ.
        const HandleCloser console{CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, 0, nullptr)};
        CONSOLE_SCREEN_BUFFER_INFO screen;
        GetConsoleScreenBufferInfo(console.handle, &screen);
        // Reads from the top of the buffer, where the program's first line stands, and stops at
        // the buffer's last line if `count` goes past it.
        for (SHORT y = 0; y < count && y < screen.dwSize.Y; ++y) {
            QString line(screen.dwSize.X, QChar());
            DWORD read = 0;
            ReadConsoleOutputCharacterW(console.handle, reinterpret_cast<wchar_t *>(line.data()),
                                        DWORD(line.size()), {0, y}, &read);
            // A console line is filled with blanks up to the full width, so the text is cut to
            // what was read and then trimmed.
            lines << line.left(int(read)).trimmed();
        }
    }
    FreeConsole();
    // The helper waits for a key that will not come, so it has to be ended here. The two closers
    // then give back its handles.
    TerminateProcess(holder.hProcess, 0);
    return lines;
}

#endif

void tst_CommandLine::programConsole()
{
#ifdef Q_OS_WIN
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    const HandleCloser ownConsole{CreateFileW(L"CONOUT$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr)};
    // Opening CONOUT$ works when this process has a console. consoleLines() would detach from it
    // and leave the rest of the test's output without a place to go, so the test is skipped.
    if (ownConsole.handle != INVALID_HANDLE_VALUE)
        QSKIP("This test attaches to a console of its own, and has one already");
    QCOMPARE(consoleLines(programPath(), arguments, lines.size()), lines);
#else
    QSKIP("Only on Windows does a program with windows write into the console it is started from");
#endif
}

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
