/*
 * Checks how a window reads a BMP header and turns it into width, height and size. ouvrirFichier
 * takes the header from a file into the window; afficherDonneesBmp then decodes it into largeur,
 * hauteur, taille and the status texts, so a test calls both, in that order, before it compares
 * decoded values. rendValeur reads one value straight from the header held. A file that is refused
 * must leave the previous header in place, and a window that has read nothing decodes to zeros.
 */
#include "bitmaps.h"
#include "mainwindow.h"
#include "windowsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstring>
#include <new>

class tst_BmpHeader : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void laterFileReplacesWholeHeader();
    void failedReadKeepsHeader_data();
    void failedReadKeepsHeader();
    void nothingReadYetDecodesToZero();
    void valuesStartAtZero();
    void offsetsOutsideHeader_data();
    void offsetsOutsideHeader();
    void readsOnlyTheHeader();

private:
    // One folder for the whole run: data rows write over the same names, and "missing.bmp" must
    // stay unwritten, since two tests need it to be absent.
    QTemporaryDir m_dir;
};

// Sets size, width and height to four equal bytes each, so that byte order plays no part: 7F gives
// 0x7F7F7F7F = 2139062143, FF gives -1 when signed and 4294967295 when unsigned.
static QByteArray fieldsFilled(char byte)
{
    QByteArray bytes = bitmaps::header(0, 0, 0);
    for (int offset : {2, 18, 22})
        bytes.replace(offset, 4, QByteArray(4, byte));
    return bytes;
}

void tst_BmpHeader::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("largeur");
    QTest::addColumn<int>("hauteur");
    QTest::addColumn<QStringList>("texts");

    // 36 10 0E 00, 80 02 00 00 and E0 01 00 00 at bytes 2, 18 and 22.
    QTest::newRow("640x480, 24 bits") << bitmaps::header(921654, 640, 480) << 640 << 480
        << QStringList{"Largeur=640 pixels", "Hauteur=480 pixels", "Taille=921654 octets"};
    QTest::newRow("7F as fourth byte") << fieldsFilled('\x7f') << 2139062143 << 2139062143
        << QStringList{"Largeur=2139062143 pixels", "Hauteur=2139062143 pixels",
                       "Taille=2139062143 octets"};
    QTest::newRow("largest positive") << bitmaps::header(0x7fffffff, 0x7fffffff, 0x7fffffff)
        << 2147483647 << 2147483647
        << QStringList{"Largeur=2147483647 pixels", "Hauteur=2147483647 pixels",
                       "Taille=2147483647 octets"};
    // There is no "BM" signature here, nor in the text file below: a file is not refused for
    // lacking it.
    QTest::newRow("zeros") << QByteArray(54, '\0') << 0 << 0
        << QStringList{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"};
    QTest::newRow("top-down") << bitmaps::header(7734, 127, -64) << 127 << -64
        << QStringList{"Largeur=127 pixels", "Hauteur=-64 pixels", "Taille=7734 octets"};
    QTest::newRow("all bytes FF") << fieldsFilled('\xff') << -1 << -1
        << QStringList{"Largeur=-1 pixels", "Hauteur=-1 pixels", "Taille=4294967295 octets"};
    // The size shown is the header's own field, not the file's length, and it is unsigned: a
    // signed int would show -2147483648.
    QTest::newRow("size of 2 GiB") << bitmaps::header(0x80000000u, 1, 1) << 1 << 1
        << QStringList{"Largeur=1 pixels", "Hauteur=1 pixels", "Taille=2147483648 octets"};
    QTest::newRow("OS/2 1.x, 100x50") << bitmaps::os2Header(100, 50) << 100 << 50
        << QStringList{"Largeur=100 pixels", "Hauteur=50 pixels", "Taille=26 octets"};
    // In this layout width and height are 16-bit fields at bytes 18 and 20. Read as signed they
    // would give -1 and -25536.
    QTest::newRow("OS/2 1.x, 16-bit fields are unsigned") << bitmaps::os2Header(65535, 40000)
        << 65535 << 40000
        << QStringList{"Largeur=65535 pixels", "Hauteur=40000 pixels", "Taille=26 octets"};

    QByteArray v5 = bitmaps::header(1000, 3, 2);
    // Byte 14 starts the info header's own size: 12 marks the OS/2 layout, while 124 leaves 32-bit
    // fields at bytes 18 and 22.
    bitmaps::putLe32(v5, 14, 124);
    QTest::newRow("124-byte header keeps the fixed offsets") << v5 << 3 << 2
        << QStringList{"Largeur=3 pixels", "Hauteur=2 pixels", "Taille=1000 octets"};

    QByteArray bitmapHeaderOnly = bitmaps::header(921654, 640, 480);
    // The height ends at byte 25, so 26 bytes hold size, width and height.
    QTest::newRow("26 bytes are enough") << bitmapHeaderOnly.left(26) << 640 << 480
        << QStringList{"Largeur=640 pixels", "Hauteur=480 pixels", "Taille=921654 octets"};

    // "ab" "cdef" ... : bytes 2-5 are "cdef", 18-21 "stuv", 22-25 "wxyz".
    QTest::newRow("text file") << QByteArray("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUV")
        << int(0x76757473) << int(0x7a797877)
        << QStringList{"Largeur=1987409011 pixels", "Hauteur=2054781047 pixels",
                       "Taille=1717920867 octets"};
}

void tst_BmpHeader::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, largeur);
    QFETCH(int, hauteur);
    QFETCH(QStringList, texts);

    MainWindow window;
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "decode.bmp", bytes)));
    window.afficherDonneesBmp();

    QCOMPARE(window.largeur, largeur);
    QCOMPARE(window.hauteur, hauteur);
    // The size is compared through its text alone, since the rows go up to 4294967295, more than
    // an int holds.
    QCOMPARE(statusTexts(window), texts);
}

void tst_BmpHeader::laterFileReplacesWholeHeader()
{
    MainWindow window;
    const QByteArray first = bitmaps::header(921654, 640, 480);
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "first.bmp", first)));
    window.afficherDonneesBmp();

    // A 30-byte file: nothing past its end may come from the first one, not
    // even the header-size field that tells an OS/2 header apart.
    QByteArray second = bitmaps::os2Header(7, 9);
    second.append(4, '\0');
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "second.bmp", second)));
    window.afficherDonneesBmp();
    QCOMPARE(statusTexts(window),
             (QStringList{"Largeur=7 pixels", "Hauteur=9 pixels", "Taille=26 octets"}));

    // Back from the OS/2 layout: if the old header-size field survived, the height would be taken
    // from bytes 20-21, the upper half of the width, and read 0 instead of 4.
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "third.bmp", bitmaps::header(12, 3, 4))));
    window.afficherDonneesBmp();
    QCOMPARE(statusTexts(window),
             (QStringList{"Largeur=3 pixels", "Hauteur=4 pixels", "Taille=12 octets"}));
}

void tst_BmpHeader::failedReadKeepsHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing.bmp" << "n'existe pas";
    QTest::newRow("folder") << "folder" << "dossier";
    QTest::newRow("device") << deviceFile() << "pas un fichier ordinaire";
    QTest::newRow("empty") << "empty.bmp" << "Le fichier est vide.";
    QTest::newRow("1 byte") << "one.bmp" << "qu'un octet,";
    QTest::newRow("20 bytes") << "short.bmp" << "que 20 octets";
    // One byte short of the 26 needed, so the height would lack its last byte.
    QTest::newRow("25 bytes") << "almost.bmp" << "que 25 octets";
}

void tst_BmpHeader::failedReadKeepsHeader()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);

    QDir(m_dir.path()).mkpath("folder");
    bitmaps::writeIn(m_dir, "empty.bmp", {});
    bitmaps::writeIn(m_dir, "one.bmp", "B");
    // The filler is not zero, so that bytes leaking into the kept header would show: the 25-byte
    // file would turn the width into 0x11111111 = 286331153.
    bitmaps::writeIn(m_dir, "short.bmp", QByteArray(20, '\x11'));
    bitmaps::writeIn(m_dir, "almost.bmp", QByteArray(25, '\x11'));

    MainWindow window;
    const QByteArray good = bitmaps::header(921654, 640, 480);
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "good.bmp", good)));
    window.afficherDonneesBmp();

    QString erreur;
    // absoluteFilePath joins a plain name to the folder but returns an absolute path, such as a
    // device's, unchanged.
    QVERIFY(!window.ouvrirFichier(QDir(m_dir.path()).absoluteFilePath(name), &erreur));
    QVERIFY2(erreur.contains(reason), qPrintable(erreur));

    // Decoded again after the failure: without this the members would still hold the first decode,
    // even if the header bytes had been overwritten.
    window.afficherDonneesBmp();
    QCOMPARE(window.largeur, 640);
    QCOMPARE(window.hauteur, 480);
    QCOMPARE(window.taille, 921654);
}

void tst_BmpHeader::nothingReadYetDecodesToZero()
{
    MainWindow window;
    QVERIFY(!window.ouvrirFichier(m_dir.filePath("missing.bmp")));
    window.afficherDonneesBmp();
    QCOMPARE(statusTexts(window),
             (QStringList{"Largeur=0 pixels", "Hauteur=0 pixels", "Taille=0 octets"}));
}

void tst_BmpHeader::valuesStartAtZero()
{
    // Built over bytes that are not zero, so that a value left unset shows.
    alignas(MainWindow) unsigned char storage[sizeof(MainWindow)];
    // An int left unset would read 0xA5A5A5A5, which is -1515870811.
    std::memset(storage, 0xA5, sizeof storage);
    auto *window = new (storage) MainWindow;
    QCOMPARE(window->largeur, 0);
    QCOMPARE(window->hauteur, 0);
    QCOMPARE(window->taille, 0);
    // Placement new took no memory from the heap, so the destructor is called by hand and nothing
    // is deleted.
    window->~MainWindow();
}

void tst_BmpHeader::offsetsOutsideHeader_data()
{
    QTest::addColumn<int>("debut");
    QTest::addColumn<int>("value");

    QTest::newRow("last field") << 50 << 0x44332211;
    // Least significant byte first: 'B' is 42, 'M' is 4D, then come 11 and 00, the low half of the
    // size.
    QTest::newRow("first field") << 0 << 0x00114D42;
    // Four bytes from 51 would need byte 54, but the header ends at byte 53.
    QTest::newRow("one byte past the last field") << 51 << 0;
    QTest::newRow("at the end") << 54 << 0;
    QTest::newRow("before the start") << -1 << 0;
    // debut + 4 would overflow an int here, so a range check cannot rest on that sum.
    QTest::newRow("INT_MAX") << INT_MAX << 0;
    QTest::newRow("INT_MIN") << INT_MIN << 0;
}

void tst_BmpHeader::offsetsOutsideHeader()
{
    QFETCH(int, debut);
    QFETCH(int, value);

    QByteArray bytes = bitmaps::header(0x11, 0, 0);
    bytes.replace(50, 4, "\x11\x22\x33\x44");
    MainWindow window;
    QVERIFY(window.ouvrirFichier(bitmaps::writeIn(m_dir, "fields.bmp", bytes)));
    // No afficherDonneesBmp is needed first: the value comes from the header bytes, not from the
    // decoded members.
    QCOMPARE(window.rendValeur(debut), value);
}

void tst_BmpHeader::readsOnlyTheHeader()
{
    if (bytesRead() < 0)
        QSKIP("this system has no /proc/self/io");
    const QString path = bitmaps::writeIn(m_dir, "large.bmp", bitmaps::filled(600, 400, Qt::gray));
    // Built before the measured call, so that whatever its construction reads is not counted.
    MainWindow window;

    bool read = false;
    // The file has 54 + 400 x 1800 = 720054 bytes. The count must match exactly, so a buffered
    // open that reads ahead would fail here.
    QCOMPARE(bytesReadBy([&] { read = window.ouvrirFichier(path); }), qint64(54));
    QVERIFY(read);
}

QTEST_MAIN(tst_BmpHeader)
#include "tst_bmpheader.moc"
