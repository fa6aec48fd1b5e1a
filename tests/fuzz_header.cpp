// libFuzzer target over the header reader and the picture reader: the
// fuzzer's bytes become a file, which the window reads and decodes; the
// values shown must be those of an independent little-endian reading of the
// same bytes, the picture no larger than the image area and, where the
// toolkit's own full decode defines every pixel, its top-left part.

#include "mainwindow.h"
#include "picturereader.h"
#include "regularfile.h"
#include "testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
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

const QSize area(401, 241);

// Whether the toolkit's decode of these bytes defines every pixel: a bitmap
// whose rows are stored uncompressed and all lie in the file, small enough
// to decode whole at every run. Run-length data may skip pixels, and rows
// missing from a cut file are left undefined.
bool fullDecodeIsDefined(const std::uint8_t *data, std::size_t size)
{
    if (size < 30 || data[0] != 'B' || data[1] != 'M')
        return false;
    const bool os2 = fieldAt(data, size, 14, 4) == 12;
    const qint64 width = os2 ? fieldAt(data, size, 18, 2) : qint32(fieldAt(data, size, 18, 4));
    const qint64 height = qAbs(os2 ? qint64(fieldAt(data, size, 20, 2)) : qint64(qint32(fieldAt(data, size, 22, 4))));
    const qint64 bits = fieldAt(data, size, os2 ? 24 : 28, 2);
    const quint32 compression = os2 ? 0 : fieldAt(data, size, 30, 4);
    if ((compression != 0 && compression != 3) || width <= 0 || width * height > 1 << 16 || bits > 32)
        return false;
    const qint64 rowSize = (width * bits + 31) / 32 * 4;
    return fieldAt(data, size, 10, 4) + rowSize * height <= qint64(size);
}

// Pixel for pixel; palette indices are compared as indices, since an index
// past a short palette has no defined colour.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.format() != b.format() || a.size() != b.size() || a.colorTable() != b.colorTable())
        return false;
    if (a.colorCount() == 0)
        return a == b;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixelIndex(x, y) != b.pixelIndex(x, y))
                return false;
        }
    }
    return true;
}

void checkPicture(const std::uint8_t *data, std::size_t size)
{
    QFile file;
    check(RegularFile::open(file, *filePath, nullptr), "cannot open the input file");
    PictureReader reader(file, area);
    const QImage picture = reader.read();
    check(picture.isNull() != reader.errorString().isEmpty(), "a picture and a reason, or neither");
    check(picture.width() <= area.width() && picture.height() <= area.height(),
          "more than the image area");
    if (picture.isNull() || !fullDecodeIsDefined(data, size))
        return;

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QImage full = QImageReader(&buffer).read();
    if (!full.isNull())
        check(samePixels(picture, full.copy(picture.rect())), "pixels other than the toolkit's full decode");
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

    checkPicture(data, size);
    return 0;
}
