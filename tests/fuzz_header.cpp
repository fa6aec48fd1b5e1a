// libFuzzer target over the header reader: the fuzzer's bytes become a file,
// which the window reads and decodes; the values shown must be those of an
// independent little-endian reading of the same bytes.

#include "mainwindow.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

MainWindow *window;
QString *filePath;

quint32 fieldAt(const std::uint8_t *bytes, std::size_t size, std::size_t offset, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value * 256 + (offset + i < size ? bytes[offset + i] : 0);
    return value;
}

void check(bool condition, const char *what)
{
    if (!condition) {
        qCritical("fuzz_header: %s", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_header";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    static QTemporaryDir folder;
    static QString path = folder.filePath("input.bmp");
    static MainWindow mainWindow;
    window = &mainWindow;
    filePath = &path;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QFile file(*filePath);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    const bool read = window->ouvrirFichier(*filePath);
    check(read == (size >= 26), "a header was read from fewer than 26 bytes, or not from more");
    if (!read)
        return 0;
    window->afficherDonneesBmp();

    const bool os2 = fieldAt(data, size, 14, 4) == 12;
    const qint32 width = os2 ? qint32(fieldAt(data, size, 18, 2)) : qint32(fieldAt(data, size, 18, 4));
    const qint32 height = os2 ? qint32(fieldAt(data, size, 20, 2)) : qint32(fieldAt(data, size, 22, 4));
    const quint32 fileSize = fieldAt(data, size, 2, 4);

    check(window->largeur == width, "wrong width");
    check(window->hauteur == height, "wrong height");
    check(quint32(window->taille) == fileSize, "wrong size");
    check(statusTexts(*window) == QStringList{QString("Largeur=%1 pixels").arg(width),
                                               QString("Hauteur=%1 pixels").arg(height),
                                               QString("Taille=%1 octets").arg(fileSize)},
          "wrong status bar");
    return 0;
}
