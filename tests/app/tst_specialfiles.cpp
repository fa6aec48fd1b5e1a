/*
 * Opens awkward paths through MainWindow::loadFile and checks that each gives, within two seconds,
 * either a warning with the expected words or the header's fields in the status bar. initTestCase
 * builds the files in one temporary folder, open_data turns their paths into rows, and open runs
 * once per row with a window of its own. Three helpers, defined once for Windows and once for
 * other systems, add the files and rows that depend on the platform. They share handles, a process
 * and a socket, which stay open from initTestCase to cleanupTestCase.
 */
#include "bitmaps.h"
#include "mainwindow.h"
#include "namedpipe.h"
#include "windowsupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// Files that are not plain small bitmaps, opened as if chosen in the file
// dialog: each ends in a warning or in its header shown, quickly.
class tst_SpecialFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void open_data();
    void open();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The files that only this system has, and the rows that open them.
    void makeSystemFiles();
    // Called from open_data after its columns exist, since newRow needs them.
    void addSystemRows();
    void removeSystemFiles();

    // Declared before m_pipe, whose initialiser uses it: members are built in order of
    // declaration.
    QTemporaryDir m_dir;
    NamedPipe m_pipe{m_dir, "pipe.bmp"};
#ifdef Q_OS_WIN
    HANDLE m_openedAlone = INVALID_HANDLE_VALUE;
    HANDLE m_startLocked = INVALID_HANDLE_VALUE;
    // Found out by makeSystemFiles and read by addSystemRows to choose what the locked file's row
    // expects.
    bool m_readsHonourLocks = false;
#else
    QProcess m_endlessWriter;
    int m_socket = -1;
#endif
};

// A path of some 400 characters, in folders whose names are not too long.
static QString longPath(const QTemporaryDir &dir)
{
    // Adds 311 characters to the temporary folder's path: three names of 100, three separators and
    // the 8 of "long.bmp".
    const QString folder(100, 'd');
    return dir.filePath(QStringList{folder, folder, folder, "long.bmp"}.join('/'));
}

void tst_SpecialFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_pipe.isValid());
    makeSystemFiles();
    // A QVERIFY that fails inside makeSystemFiles returns from that function alone, so the failure
    // has to be looked for here.
    if (QTest::currentTestFailed())
        return;

    QVERIFY(QDir(m_dir.path()).mkdir("folder.bmp"));
    QVERIFY(bitmaps::write(path("empty.bmp"), {}));
    QVERIFY(QDir().mkpath(QFileInfo(longPath(m_dir)).path()));
    QVERIFY(bitmaps::write(longPath(m_dir), bitmaps::filled(2, 2, Qt::red)));

    QFile sparse(path("sparse.bmp"));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    sparse.write(bitmaps::filled(2, 2, Qt::red));
    // 4 << 30 is 4294967296, one more than the header's 32-bit size field can hold. The header
    // keeps the size it was written with, and the status bar is expected to show that one.
    QVERIFY(sparse.resize(Q_INT64_C(4) << 30));
    sparse.close();

    // The header claims 6,000,000,000,000 pixels, but only 1000 bytes follow it. The row expects
    // the fields to show without a picture.
    QVERIFY(bitmaps::write(path("huge.bmp"),
                           bitmaps::header(2111692253, 3000000, 2000000) + QByteArray(1000, '\x7f')));

    QImage png(8, 8, QImage::Format_RGB32);
    png.fill(Qt::blue);
    QVERIFY(png.save(path("picture.png")));
    QVERIFY(QFile::copy(path("picture.png"), path("renamed-png.bmp")));

    // Vector pictures that name other files: a picture, and a pipe that no
    // one writes into.
    const QStringList named{path("picture.png"), m_pipe.path()};
    // Paired by index with the names above: svgs[0] refers to the picture, svgs[1] to the pipe.
    const QStringList svgs{path("svg-naming-picture.png"), path("svg-naming-pipe.bmp")};
    for (int i = 0; i < named.size(); ++i) {
        const QString svg = QString("<svg xmlns='http://www.w3.org/2000/svg' "
                                    "xmlns:xlink='http://www.w3.org/1999/xlink' width='8' height='8'>"
                                    "<image width='8' height='8' xlink:href='%1'/></svg>")
                                .arg(named[i]);
        QVERIFY(bitmaps::write(svgs[i], svg.toUtf8()));
    }
}

void tst_SpecialFiles::cleanupTestCase()
{
    removeSystemFiles();
}

#ifdef Q_OS_WIN

void tst_SpecialFiles::makeSystemFiles()
{
    // Opened by another program that shares it with no one.
    QVERIFY(bitmaps::write(path("opened-alone.bmp"), bitmaps::filled(2, 2, Qt::red)));
    // A share mode of 0 makes every other open fail while this handle lives, even one from this
    // same process, so the test can play the other program.
    m_openedAlone = CreateFileW(reinterpret_cast<const wchar_t *>(
                                    QDir::toNativeSeparators(path("opened-alone.bmp")).utf16()),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(m_openedAlone != INVALID_HANDLE_VALUE);

    // Opened by another program that shares it but locks its first bytes.
    QVERIFY(bitmaps::write(path("start-locked.bmp"), bitmaps::filled(2, 2, Qt::red)));
    // Sharing for reading and writing lets a later open succeed, so that the refusal comes only at
    // the read.
    m_startLocked = CreateFileW(reinterpret_cast<const wchar_t *>(
                                    QDir::toNativeSeparators(path("start-locked.bmp")).utf16()),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(m_startLocked != INVALID_HANDLE_VALUE);
    OVERLAPPED start = {};
    // Locks bytes 0 to 53, the offset coming from the zeroed OVERLAPPED. The lock lasts until the
    // handle is closed.
    QVERIFY(LockFileEx(m_startLocked, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 54, 0,
                       &start));
    // Windows refuses to read a locked range through any other handle; Wine
    // reads it all the same.
    QFile other(path("start-locked.bmp"));
    QVERIFY(other.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    char first;
    m_readsHonourLocks = other.read(&first, 1) != 1;
}

void tst_SpecialFiles::addSystemRows()
{
    const QString notRegular = "pas un fichier ordinaire";
    const QString locked = "Un autre programme le verrouille";
    QString pipeLongForm = m_pipe.path();
    pipeLongForm.replace(R"(\\.\)", R"(\\?\)");
    QTest::newRow(R"(named pipe, \\?\ form)") << pipeLongForm << notRegular << false;
    // CON, NUL, COM1 and LPT1 are names that Windows reserves for devices, so makeSystemFiles
    // creates nothing for these rows.
    QTest::newRow("CON") << "CON" << notRegular << false;
    QTest::newRow("NUL") << "NUL" << notRegular << false;
    QTest::newRow("COM1") << "COM1" << notRegular << false;
    QTest::newRow("LPT1") << "LPT1" << notRegular << false;
    QTest::newRow("NUL.bmp in a folder") << path("NUL.bmp") << notRegular << false;
    QTest::newRow("COM1.bmp in a folder") << path("COM1.bmp") << notRegular << false;
    QTest::newRow("opened by another program alone") << path("opened-alone.bmp") << locked << false;
    // Where locks are honoured the row expects the warning and no picture; where they are not, no
    // warning and the picture.
    QTest::newRow("start locked by another program") << path("start-locked.bmp")
        << (m_readsHonourLocks ? locked : QString()) << !m_readsHonourLocks;
}

void tst_SpecialFiles::removeSystemFiles()
{
    // Windows does not delete a file held open without delete sharing, so both handles close
    // before m_dir removes its folder.
    CloseHandle(m_openedAlone);
    CloseHandle(m_startLocked);
}

#else

void tst_SpecialFiles::makeSystemFiles()
{
    QVERIFY(mkfifo(QFile::encodeName(path("fed-pipe.bmp")).constData(), 0600) == 0);
    // Writes into the pipe for as long as anyone reads it.
    m_endlessWriter.start("sh", {"-c", "exec yes > \"$0\"", path("fed-pipe.bmp")});
    QVERIFY(m_endlessWriter.waitForStarted());

    // A link whose target is its own path: following it never arrives at a file.
    QVERIFY(QFile::link(path("loop.bmp"), path("loop.bmp")));

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(path("socket.bmp"));
    // sun_path is a short fixed array; strictly less leaves room for the final zero that qstrcpy
    // writes.
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    qstrcpy(address.sun_path, socketPath.constData());
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(m_socket >= 0);
    // bind is what creates socket.bmp in the folder; nothing needs to listen on it.
    QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
}

void tst_SpecialFiles::addSystemRows()
{
    const QString notRegular = "pas un fichier ordinaire";
    QTest::newRow("named pipe, endless writer") << path("fed-pipe.bmp") << notRegular << false;
    QTest::newRow("/dev/zero") << "/dev/zero" << notRegular << false;
    QTest::newRow("/dev/urandom") << "/dev/urandom" << notRegular << false;
    QTest::newRow("socket") << path("socket.bmp") << notRegular << false;
    QTest::newRow("link to itself") << path("loop.bmp") << "boucle" << false;
}

void tst_SpecialFiles::removeSystemFiles()
{
    m_endlessWriter.kill();
    // Waits for the end, so that the QProcess is not destroyed with its program still running.
    m_endlessWriter.waitForFinished();
    ::close(m_socket);
}

#endif

void tst_SpecialFiles::open_data()
{
    // Each row gives its values in this order. An empty warning means that loadFile must return
    // true; pictureShown is looked at only then.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("pictureShown");

    QTest::newRow("named pipe, no writer") << m_pipe.path() << "pas un fichier ordinaire" << false;
    addSystemRows();
    QTest::newRow("folder") << path("folder.bmp") << "dossier" << false;
    QTest::newRow("path of 400 characters") << longPath(m_dir) << "" << true;
    // 296 letters and ".bmp" make 300 characters, over the usual limit of 255 for one name. No
    // such file is created, nor is deleted.bmp.
    QTest::newRow("name of 300 characters") << path(QString(296, 'n') + ".bmp") << "trop long" << false;
    QTest::newRow("deleted file") << path("deleted.bmp") << "n'existe pas" << false;
    QTest::newRow("empty file") << path("empty.bmp") << "vide" << false;
    QTest::newRow("4 GiB sparse bitmap") << path("sparse.bmp") << "" << true;
    QTest::newRow("3000000 x 2000000 pixels") << path("huge.bmp") << "" << false;
    QTest::newRow("PNG named .bmp") << path("renamed-png.bmp") << "" << true;
    QTest::newRow("SVG naming a picture") << path("svg-naming-picture.png") << "" << false;
    QTest::newRow("SVG naming a pipe") << path("svg-naming-pipe.bmp") << "" << false;
}

// The three fields as the file's first bytes hold them, read independently.
static QStringList headerTexts(const QString &file)
{
    QFile bitmap(file);
    if (!bitmap.open(QIODevice::ReadOnly))
        return {};
    // 26 bytes reach the end of the last field, 4 bytes at offset 22. The file must have at least
    // that many.
    const QByteArray bytes = bitmap.read(26);
    // Width and height are signed, the size is not. The renamed PNG goes through the same offsets:
    // its bytes 18 to 21 are 00 08 00 00, so its expected width is 2048, not 8.
    return {QString("Largeur=%1 pixels").arg(qFromLittleEndian<qint32>(bytes.constData() + 18)),
            QString("Hauteur=%1 pixels").arg(qFromLittleEndian<qint32>(bytes.constData() + 22)),
            QString("Taille=%1 octets").arg(qFromLittleEndian<quint32>(bytes.constData() + 2))};
}

void tst_SpecialFiles::open()
{
    QFETCH(QString, file);
    QFETCH(QString, warning);
    QFETCH(bool, pictureShown);

    MainWindow window;
    QString shown;
    // Set up before loadFile, because a modal box would otherwise hold the call until someone
    // answered it. The text is kept here for the checks made after the box has closed.
    ModalAnswer<QMessageBox> message([&](QMessageBox *box) {
        shown = box->text();
        box->reject();
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(window.loadFile(file), warning.isEmpty());
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("%1 ms").arg(clock.elapsed())));

    if (warning.isEmpty()) {
        QVERIFY2(!message.answered(), qPrintable(shown));
        QCOMPARE(statusTexts(window), headerTexts(file));
        const QLabel *image = window.findChild<QLabel *>("imageBMP");
        // The label holds either a pixmap or a text: with a picture the text must be empty, and
        // without one a text must stand in its place.
        QCOMPARE(!shownPixmap(image).isNull(), pictureShown);
        QCOMPARE(image->text().isEmpty(), pictureShown);
    } else {
        QVERIFY(message.answered());
        QVERIFY2(shown.contains(warning), qPrintable(shown));
        // The window is new, so a refused file must leave all three fields at zero, with nothing
        // half read from it.
        QCOMPARE(statusTexts(window),
                 (QStringList{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"}));
    }
}

QTEST_MAIN(tst_SpecialFiles)
#include "tst_specialfiles.moc"
