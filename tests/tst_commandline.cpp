/*
 * Checks how the arguments of tavrel are read and acted on, at three levels: a CommandLine alone,
 * a CommandLine that opens its file in a shown MainWindow, and the built program run as a child
 * process. Tables of rows give the arguments with the exit code, output, status bar or picture
 * expected of them. In this process answerTo() captures what would be printed; for the child,
 * QProcess does. The levels share one temporary folder, which initTestCase() makes the current one
 * before a row names a file relative to it, and the same expected usage and refusal texts.
 */
#include "bitmaps.h"
#include "commandline.h"
#include "mainwindow.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has made.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Run by Qt Test before the other slots; when it fails, none of them runs.
    void initTestCase();

    // What the arguments ask for, read in this process
    void arguments_data();
    void arguments();
    void help();

    // The first file given, opened in a shown window
    void openFromArguments_data();
    void openFromArguments();

    // The options given to the real program
    void program_data();
    void program();

private:
    // Holds the pictures, the folder and the pipe that the rows open; removed with its contents
    // when the test object goes.
    QTemporaryDir m_dir;
};

// What answer() printed, and the exit code it asked for (-1 to go on).
struct Answer
{
    int exitCode;
    QString out;
    QString err;
};

static Answer answerTo(const CommandLine &commandLine)
{
    // Buffers stand in for standard output and standard error, so that what goes to each can be
    // told apart.
    QBuffer out, err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    // Empty when the program should go on to its window. As -1 is no exit code of the rows, it can
    // stand for that in the tables.
    const std::optional<int> exitCode = commandLine.answer(out, err);
    return {exitCode.value_or(-1), QString::fromLocal8Bit(out.data()),
            QString::fromLocal8Bit(err.data())};
}

static const QString usageLine = "Usage : tavrel [FICHIER]";
static const QString fooRefused =
    "tavrel : option inconnue « --foo » ; voir « tavrel --help ».\n";

void tst_CommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Where relative names given as arguments are found.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_CommandLine::arguments_data()
{
    // The values streamed into a row must follow the order and types of these columns, and
    // QFETCH() finds them by name.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("outFirstLine");
    QTest::addColumn<QString>("err");

    // Two adjacent literals joined by the compiler, so TAVREL_VERSION has to expand to a string
    // literal.
    const QString version = "tavrel " TAVREL_VERSION;
    const QString ignoredB = "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « b.bmp ».\n";

    QTest::newRow("none") << QStringList() << -1 << QStringList() << "" << "";
    QTest::newRow("one file") << QStringList{"a.bmp"} << -1 << QStringList{"a.bmp"} << "" << "";
    QTest::newRow("lone dash is a file") << QStringList{"-"} << -1 << QStringList{"-"} << "" << "";
    // The first -- is dropped from the files, and what follows it is a name even when it reads
    // like an option: --help is here the second file, thus reported as ignored.
    QTest::newRow("-- ends the options") << QStringList{"--", "-x.bmp", "--help"} << -1
        << QStringList{"-x.bmp", "--help"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « --help ».\n";
    QTest::newRow("second -- is a file") << QStringList{"--", "--"} << -1 << QStringList{"--"}
        << "" << "";
    QTest::newRow("two files") << QStringList{"a.bmp", "b.bmp"} << -1
        << QStringList{"a.bmp", "b.bmp"} << "" << ignoredB;
    QTest::newRow("three files") << QStringList{"a.bmp", "b.bmp", "c d.bmp"} << -1
        << QStringList{"a.bmp", "b.bmp", "c d.bmp"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichiers ignorés : « b.bmp », « c d.bmp ».\n";
    // The line break is printed as a question mark, which keeps the message on one line, while %1
    // must come out as it is and not be taken for a place to fill in. The list of files keeps the
    // real name.
    QTest::newRow("ignored name with a line break") << QStringList{"a.bmp", "b\n%1.bmp"} << -1
        << QStringList{"a.bmp", "b\n%1.bmp"} << ""
        << "tavrel : seul le premier fichier est ouvert ; fichier ignoré : « b?%1.bmp ».\n";

    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringList() << usageLine << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringList() << usageLine << "";
    QTest::newRow("--help after a file") << QStringList{"a.bmp", "--help"} << 0 << QStringList()
        << usageLine << "";
    // The first option that settles the matter wins: --help then --foo gives 0 and the usage,
    // --foo then --help gives 2 and the refusal.
    QTest::newRow("--help before an unknown option") << QStringList{"--help", "--foo"} << 0
        << QStringList() << usageLine << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList() << version << "";

    QTest::newRow("unknown long option") << QStringList{"--foo"} << 2 << QStringList() << ""
        << fooRefused;
    QTest::newRow("unknown option before --help") << QStringList{"--foo", "--help"} << 2
        << QStringList() << "" << fooRefused;
    QTest::newRow("unknown option after a file") << QStringList{"a.bmp", "--foo", "b.bmp"} << 2
        << QStringList() << "" << fooRefused;
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « -x » ; voir « tavrel --help ».\n";
    QTest::newRow("no abbreviation") << QStringList{"--vers"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --vers » ; voir « tavrel --help ».\n";
    QTest::newRow("option with a value") << QStringList{"--help=yes"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --help=yes » ; voir « tavrel --help ».\n";
    QTest::newRow("option with a line break") << QStringList{"--a\nb"} << 2 << QStringList() << ""
        << "tavrel : option inconnue « --a?b » ; voir « tavrel --help ».\n";
}

void tst_CommandLine::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);
    QFETCH(QString, outFirstLine);
    QFETCH(QString, err);

    // The program's name comes first, as in argv, and must not be counted as a file.
    const CommandLine commandLine(QStringList("tavrel") + arguments);
    const Answer answer = answerTo(commandLine);
    QCOMPARE(answer.exitCode, exitCode);
    QCOMPARE(answer.out.section('\n', 0, 0), outFirstLine);
    // An empty first line could still have text after it, so rows that expect no output are
    // checked for having none at all.
    QCOMPARE(answer.out.isEmpty(), outFirstLine.isEmpty());
    QCOMPARE(answer.err, err);
    // When the program is to stop, its files do not matter: the empty lists in the rows with code
    // 0 or 2 are not compared.
    if (exitCode == -1)
        QCOMPARE(commandLine.files(), files);
}

void tst_CommandLine::help()
{
    const Answer answer = answerTo(CommandLine({"tavrel", "--help"}));
    QVERIFY(answer.out.endsWith('\n'));
    // As the text ends with a line break, splitting gives at least two pieces, so lines[1] exists
    // below.
    const QStringList lines = answer.out.split('\n');
    QCOMPARE(lines[0], usageLine);
    QVERIFY2(lines[1].contains("bitmap"), qPrintable(lines[1]));
    for (const char *start : {"  FICHIER ", "  -h, --help ", "  --version ", "  -- "}) {
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString &line) { return line.startsWith(start); }),
                 qPrintable(start));
    }
    // Counts UTF-16 units, not bytes, so that an accented letter of the French text takes one
    // place.
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(line));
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
    bitmaps::writeIn(m_dir, "-dash.bmp", bitmaps::filled(4, 4, Qt::green));
    // The folder and the pipe bear the same suffix as the bitmaps, so their names do not tell them
    // apart.
    const QString folder = m_dir.filePath("folder.bmp");
    QVERIFY(QDir().mkpath(folder));
    const QString fifo = m_dir.filePath("pipe.bmp");
    // Nothing writes into this pipe: a plain blocking open for reading would wait here without
    // end.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString missing = m_dir.filePath("missing.bmp");

    const QStringList zeros{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"};
    // File sizes agree with 54 bytes of headers and rows of 3 bytes a pixel padded to a multiple
    // of 4: 5 x 3 gives 54 + 3 * 16 = 102, and the 2 x 7 picture below 54 + 7 * 8 = 110.
    const QStringList redStatus{"Largeur=5 pixels", "Hauteur=3 pixels", "Taille=102 octets"};

    QTest::newRow("bitmap") << QStringList{red} << redStatus << QSize(5, 3) << "" << "";
    QTest::newRow("name starting with a dash, after --") << QStringList{"--", "-dash.bmp"}
        << QStringList{"Largeur=4 pixels", "Hauteur=4 pixels", "Taille=102 octets"}
        << QSize(4, 4) << "" << "";
    QTest::newRow("missing file") << QStringList{missing} << zeros << QSize() << "n'existe pas"
        << "";
    QTest::newRow("folder") << QStringList{folder} << zeros << QSize() << "dossier" << "";
    QTest::newRow("named pipe") << QStringList{fifo} << zeros << QSize() << "fichier ordinaire"
        << "";
    // The missing file comes second and the row expects no warning box, which shows that the
    // ignored names are not opened. Both paths are filled in by one call of arg(), so a % in the
    // first is not replaced in turn.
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
    // Has to exist before openFileIn(), which does not return while a modal warning is open; its
    // timer finds the box from the event loop of that dialog and presses OK.
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        warning = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    commandLine.openFileIn(window);

    // This is the check that counts for rows without a reason, since any text contains the empty
    // string.
    QCOMPARE(message.answered(), !reason.isEmpty());
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    QCOMPARE(statusTexts(window), status);
    const QPixmap shown = shownPixmap(window.findChild<QLabel *>("imageBMP"));
    // A null pixmap measures 0 x 0 but QSize() is -1 x -1, so the null case is turned into the
    // QSize() that the rows give for no picture.
    QCOMPARE(shown.isNull() ? QSize() : shown.size(), picture);
}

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
    // Qt's own option, with its value, comes before the program's: code 0 shows that it is not
    // refused as unknown, as -x is.
    QTest::newRow("toolkit option first") << QStringList{"-platform", "offscreen", "--version"}
        << 0 << version << "" << true;
    QTest::newRow("unknown option") << QStringList{"--foo", "a.bmp"} << 2 << "" << fooRefused << true;
    // Without a display, a program that starts Qt's X11 or Wayland platform first is aborted, so
    // these rows need the answer to come without one.
    QTest::newRow("--help, no display") << QStringList{"--help"} << 0 << usageLine << "" << false;
    QTest::newRow("-h, no display") << QStringList{"-h"} << 0 << usageLine << "" << false;
    QTest::newRow("--version, no display") << QStringList{"--version"} << 0 << version << "" << false;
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

    QProcess tavrel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (display) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(variable);
    }
    // Without it, Qt warns on standard error that it makes one.
    environment.insert("XDG_RUNTIME_DIR", m_dir.path());
    tavrel.setProcessEnvironment(environment);
    tavrel.start(TAVREL_BINARY, arguments);
    // A program that made its window would wait in its event loop instead.
    QVERIFY(tavrel.waitForFinished(10000));

    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(tavrel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tavrel.exitCode(), exitCode);
    const QString out = QString::fromLocal8Bit(tavrel.readAllStandardOutput());
    QCOMPARE(out.section('\n', 0, 0), outFirstLine);
    QCOMPARE(out.isEmpty(), outFirstLine.isEmpty());
    // Compared whole, so that even a stray warning from Qt fails the row.
    QCOMPARE(QString::fromLocal8Bit(tavrel.readAllStandardError()), err);
}

// Makes the QApplication that the windows need, then runs the slots in the order of their
// declaration.
QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
