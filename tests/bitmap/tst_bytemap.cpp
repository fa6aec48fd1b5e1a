/*
 * Builds bitmaps of a few pixels, small enough to work out each offset by hand, and checks what
 * ByteMap says about them. The helper opened() turns a file's bytes into a device and a map made
 * from its HeaderReport and BitmapFormat. The tests then ask that map for a pixel's bytes, a
 * byte's meaning or a byte's kind, handing it the device again for the first two, and compare
 * offsets and the French text shown to the user. One test also passes a StreamIndex to show where
 * a lookup in a stream begins.
 */
#include "bitmaps.h"
#include "bytemap.h"
#include "reportreader.h"

#include <QBuffer>
#include <QtTest>

using namespace bitmaps;

// A bitmap's bytes joined to what they are, both ways: the pixel's bytes or
// the code that drew it, and a byte's field, palette entry, pixel or part.
class tst_ByteMap : public QObject
{
    Q_OBJECT

private slots:
    void pixelBytes_data();
    void pixelBytes();
    void byteMeaning_data();
    void byteMeaning();
    void streamIndexShortensTheWalk();
    void kindsOfBytes();
};

namespace {

// Keeps the device beside its map, because lookups need both. It is handed out by pointer, as a
// QBuffer can be neither copied nor moved.
struct Opened
{
    QBuffer file;
    ByteMap map;
};

// The file in memory, with its map as the pane reads them.
std::unique_ptr<Opened> opened(const QByteArray &bytes)
{
    auto result = std::make_unique<Opened>();
    result->file.setData(bytes);
    result->file.open(QIODevice::ReadOnly);
    HeaderReport report;
    QString error;
    // A null result means the headers could not be reported on; the tests check for it before
    // using the map.
    if (!ReportReader::read(result->file, &report, &error))
        return nullptr;
    BitmapFormat format;
    // Reading the report has moved the device's position, and the format is read from the start of
    // the file.
    result->file.seek(0);
    // Stays empty when the format does not read, and the map is then made from the report alone.
    std::optional<BitmapFormat> read;
    if (BitmapFormat::read(result->file, &format) == BitmapFormat::Status::Read)
        read = format;
    result->map = ByteMap(report, read);
    return result;
}

// Five by three pixels, rows of `bits`, bottom-up unless `height` is negative.
QByteArray rows(int bits, int height = 3)
{
    Parts parts;
    parts.width = 5;
    parts.height = height;
    parts.bitsPerPixel = bits;
    if (bits <= 8) {
        // A full palette of 2, 4, 16 or 256 entries, each colour different. Its size moves the
        // pixel data: at 4 bytes an entry, that starts at 62, 70, 118 or 1078.
        for (int i = 0; i < 1 << bits; ++i)
            parts.palette << qRgb(i, 255 - i, i / 2);
    }
    parts.pixels = packRows(5, height, bits, [](int x, int y) { return quint64(x + 5 * y + 1); });
    return assemble(parts);
}

// A stream of five by three pixels at 8 bits: a run, a literal, an end of
// line; a jump, a run, an end of line; a run, an end of line, the end.
// Its codes start at 1078, 1080, 1086; 1088, 1092, 1094; 1096, 1098, 1100.
QByteArray rle8()
{
    RunLengths codes(8);
    codes.run(2, 1);
    // Two bytes of code, three of pixels and one of padding to an even length make 6, which is why
    // the next code starts at 1086.
    codes.literal({1, 2, 3});
    codes.endOfLine();
    // Skips pixels 0 and 1 of the middle row, and the run after it fills pixels 2 to 4.
    codes.delta(2, 0);
    codes.run(3, 5);
    codes.endOfLine();
    // Draws one pixel of the top row; the end of line after it leaves the other four undefined.
    codes.run(1, 7);
    codes.endOfLine();
    codes.endOfBitmap();
    Parts parts;
    parts.width = 5;
    parts.height = 3;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    for (int i = 0; i < 256; ++i)
        parts.palette << qRgb(i, i, i);
    parts.pixels = codes.bytes();
    return assemble(parts);
}

// Five by two at 4 bits: a run to the row's end (118), an end of line
// (120); a literal of three (122), the end (126) before the last two pixels.
QByteArray rle4()
{
    RunLengths codes(4);
    // The two halves of the byte take turns, so the row is 1, 2, 1, 2, 1.
    codes.run(5, 0x12);
    codes.endOfLine();
    // The three pixels take a byte and a half, rounded up to two, so the code is 4 bytes long and
    // the end code starts at 126.
    codes.literal({1, 2, 3});
    codes.endOfBitmap();
    Parts parts;
    parts.width = 5;
    parts.height = 2;
    parts.bitsPerPixel = 4;
    parts.compression = 2;
    for (int i = 0; i < 16; ++i)
        parts.palette << qRgb(i * 16, 0, 0);
    parts.pixels = codes.bytes();
    return assemble(parts);
}

// Three by two at 24 bits, in a 64-byte OS/2 header: a run (78), an end of
// line (82), a literal of three (84 to 95), the end (96).
QByteArray rle24()
{
    RunLengths codes(24);
    codes.run(3, 0x102030);
    codes.endOfLine();
    // Two bytes of code and nine of colours, padded to 12. The run above takes 4: its count and
    // one colour.
    codes.literal({0x010203, 0x040506, 0x070809});
    codes.endOfBitmap();
    Parts parts;
    parts.infoHeaderSize = 64;
    parts.width = 3;
    parts.height = 2;
    parts.bitsPerPixel = 24;
    parts.compression = 4;
    parts.pixels = codes.bytes();
    return assemble(parts);
}

// Eight by two in Huffman 1D, pixel data at 86: the bottom row an end of
// line, 3 white and 5 black (bits 0 to 19); the top one an end of line and
// 8 white (bits 20 to 36). A bottom row of 3 white alone ends at the next
// row's end of line (bits 16 to 27).
QByteArray huffman(const QVector<int> &bottomRow = {3, 5})
{
    FaxRows fax;
    // An end of line takes 12 bits, 3 white 4 bits and 5 black 4 bits, which makes the 20 bits of
    // the bottom row. The next row's 12 and 5 bits follow at once, with no padding to a byte.
    fax.row(bottomRow);
    fax.row({8});
    fax.close();
    Parts parts;
    parts.infoHeaderSize = 64;
    parts.width = 8;
    parts.height = 2;
    parts.bitsPerPixel = 1;
    parts.compression = 3;
    parts.palette = {qRgb(255, 255, 255), qRgb(0, 0, 0)};
    parts.pixels = fax.bytes();
    return assemble(parts);
}

} // namespace

void tst_ByteMap::pixelBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QString>("text");

    // Pixel (3, 0) of five by three: bottom-up, the third row stored.
    QTest::newRow("1 bit") << rows(1) << 3ll << 0ll << 70ll << 70ll << "octet 70 : pixel x=3 y=0, bit 4";
    // The palette of four entries ends at 70 and a row takes 4 bytes, so the third stored row
    // starts at 78. Pixel 3 is the last of the four in that byte and so has its lowest two bits.
    QTest::newRow("2 bits") << rows(2) << 3ll << 0ll << 78ll << 78ll << "octet 78 : pixel x=3 y=0, bits 0-1";
    QTest::newRow("4 bits") << rows(4) << 3ll << 0ll << 127ll << 127ll << "octet 127 : pixel x=3 y=0, bits 0-3";
    QTest::newRow("8 bits") << rows(8) << 3ll << 0ll << 1097ll << 1097ll << "octet 1097 : pixel x=3 y=0";
    QTest::newRow("16 bits") << rows(16) << 3ll << 0ll << 84ll << 85ll << "octets 84–85 : pixel x=3 y=0";
    // Five pixels take 15 bytes, padded to 16: 54 + 2 * 16 + 3 * 3 = 95.
    QTest::newRow("24 bits") << rows(24) << 3ll << 0ll << 95ll << 97ll << "octets 95–97 : pixel x=3 y=0";
    QTest::newRow("32 bits") << rows(32) << 3ll << 0ll << 106ll << 109ll << "octets 106–109 : pixel x=3 y=0";
    QTest::newRow("64 bits") << rows(64) << 3ll << 0ll << 158ll << 165ll << "octets 158–165 : pixel x=3 y=0";
    // Top-down, row 0 is the first one stored, right after the palette. Pixel 0 has the highest
    // bit, 7, so pixel 3 has bit 4.
    QTest::newRow("1 bit top-down") << rows(1, -3) << 3ll << 0ll << 62ll << 62ll << "octet 62 : pixel x=3 y=0, bit 4";
    QTest::newRow("8 bits top-down") << rows(8, -3) << 3ll << 0ll << 1081ll << 1081ll << "octet 1081 : pixel x=3 y=0";
    QTest::newRow("24 bits top-down") << rows(24, -3) << 3ll << 2ll << 95ll << 97ll << "octets 95–97 : pixel x=3 y=2";
    QTest::newRow("24 bits, last pixel") << rows(24) << 4ll << 2ll << 66ll << 68ll << "octets 66–68 : pixel x=4 y=2";
    QByteArray cut = rows(24);
    // Leaves 96 of 102 bytes, so the pixel at 98 to 100 is gone. The text still says where it
    // would be, but there are no bytes to select.
    cut.chop(6);
    QTest::newRow("24 bits, past a cut file")
        << cut << 4ll << 0ll << -1ll << -1ll << "octets 98–100 : pixel x=4 y=0, après la fin du fichier";

    QTest::newRow("RLE8 run") << rle8() << 1ll << 2ll << 1078ll << 1079ll
                              << "octets 1078–1079 : pixel x=1 y=2, code de répétition (2 pixels)";
    QTest::newRow("RLE8 literal") << rle8() << 4ll << 2ll << 1080ll << 1085ll
                                  << "octets 1080–1085 : pixel x=4 y=2, code littéral (3 pixels)";
    // A pixel that no code draws is joined to the code that passed over it, here the jump from
    // column 0 to column 2.
    QTest::newRow("RLE8 skipped by a jump")
        << rle8() << 1ll << 1ll << 1088ll << 1091ll
        << "octets 1088–1091 : pixel x=1 y=1 non défini, sauté par le code de saut (2 à droite, 0 vers le haut)";
    QTest::newRow("RLE8 after a jump") << rle8() << 2ll << 1ll << 1092ll << 1093ll
                                       << "octets 1092–1093 : pixel x=2 y=1, code de répétition (3 pixels)";
    QTest::newRow("RLE8 last row") << rle8() << 0ll << 0ll << 1096ll << 1097ll
                                   << "octets 1096–1097 : pixel x=0 y=0, code de répétition (1 pixels)";
    // The run drew only pixel 0 of this row, so the end of line accounts for pixels 1 to 4.
    QTest::newRow("RLE8 skipped by an end of line")
        << rle8() << 4ll << 0ll << 1098ll << 1099ll
        << "octets 1098–1099 : pixel x=4 y=0 non défini, sauté par le code de fin de ligne";
    QTest::newRow("RLE4 run") << rle4() << 4ll << 1ll << 118ll << 119ll
                              << "octets 118–119 : pixel x=4 y=1, code de répétition (5 pixels)";
    QTest::newRow("RLE4 literal") << rle4() << 2ll << 0ll << 122ll << 125ll
                                  << "octets 122–125 : pixel x=2 y=0, code littéral (3 pixels)";
    QTest::newRow("RLE4 skipped by the end")
        << rle4() << 4ll << 0ll << 126ll << 127ll
        << "octets 126–127 : pixel x=4 y=0 non défini, sauté par le code de fin d'image";
    QTest::newRow("RLE24 run") << rle24() << 2ll << 1ll << 78ll << 81ll
                               << "octets 78–81 : pixel x=2 y=1, code de répétition (3 pixels)";
    QTest::newRow("RLE24 literal") << rle24() << 1ll << 0ll << 84ll << 95ll
                                   << "octets 84–95 : pixel x=1 y=0, code littéral (3 pixels)";
    QByteArray ended = rle8();
    // Takes off the last three codes, of 2 bytes each, so the stream stops at 1096, before the top
    // row begins.
    ended.chop(6);
    QTest::newRow("RLE8 stream cut before the pixel")
        << ended << 0ll << 0ll << -1ll << -1ll << "pixel x=0 y=0 non défini : le flux s'arrête avant";
    // The end-of-line code before a row goes with its first run.
    QTest::newRow("Huffman white") << huffman() << 1ll << 1ll << 86ll << 87ll
                                   << "octets 86–87 : pixel x=1 y=1, codes d'une plage de 3 pixels blancs";
    // The code is bits 16 to 19 of the pixel data, all of them in its third byte, 88.
    QTest::newRow("Huffman black") << huffman() << 7ll << 1ll << 88ll << 88ll
                                   << "octet 88 : pixel x=7 y=1, codes d'une plage de 5 pixels noirs";
    // No end of line closes the short row itself; the one that opens the next row, bits 16 to 27,
    // does so and touches bytes 88 and 89.
    QTest::newRow("Huffman row cut short") << huffman({3}) << 5ll << 1ll << 88ll << 89ll
                                           << "octets 88–89 : pixel x=5 y=1 non défini, sauté par une fin de ligne";
    // Byte 88 is shared: its first four bits end the bottom row and its last four begin this one.
    QTest::newRow("Huffman second row") << huffman() << 6ll << 0ll << 88ll << 90ll
                                        << "octets 88–90 : pixel x=6 y=0, codes d'une plage de 8 pixels blancs";
}

void tst_ByteMap::pixelBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QString, text);

    const auto bitmap = opened(file);
    QVERIFY(bitmap);
    const ByteMap::Selection selection = bitmap->map.ofPixel(bitmap->file, x, y);
    QCOMPARE(selection.text, text);
    QCOMPARE(selection.first, first);
    QCOMPARE(selection.last, last);
    // The selection keeps the pixel asked for even when no bytes belong to it and `first` and
    // `last` are -1.
    QCOMPARE(selection.x, x);
    QCOMPARE(selection.y, y);
}

void tst_ByteMap::byteMeaning_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("paletteIndex");
    QTest::addColumn<QString>("text");

    // Expected for bytes that belong to no pixel; likewise a palette index of -1 and an empty
    // field name mean that there is none.
    const QPoint none(-1, -1);
    // The byte asked for is the second of the field, yet the whole field is selected.
    QTest::newRow("file header") << rows(8) << 1ll << 0ll << 1ll << none << "bfType" << -1
                                 << "octets 0–1 : Signature (bfType) = BM";
    QTest::newRow("information header") << rows(8) << 20ll << 18ll << 21ll << none << "biWidth" << -1
                                        << "octets 18–21 : Largeur (biWidth) = 5";
    Parts masked;
    masked.width = 2;
    masked.bitsPerPixel = 16;
    masked.compression = 3;
    // The three masks of 4 bytes follow the 40-byte header at 54, 58 and 62, so byte 60 is inside
    // the green one.
    masked.masks = {0xF800, 0x07E0, 0x001F};
    masked.pixels = QByteArray(4, '\0');
    QTest::newRow("masks after the header")
        << assemble(masked) << 60ll << 58ll << 61ll << none << "GreenMask" << -1
        << "octets 58–61 : Masque vert (GreenMask) = 0x000007E0";
    // Entry 1 takes bytes 58 to 61. The palette made by rows() gives it red 1, green 254 and blue
    // 0.
    QTest::newRow("palette") << rows(8) << 61ll << 58ll << 61ll << none << "" << 1
                             << "octets 58–61 : couleur 1 de la palette = #01fe00";
    QTest::newRow("pixel") << rows(24) << 96ll << 95ll << 97ll << QPoint(3, 0) << "" << -1
                           << "octets 95–97 : pixel x=3 y=0";
    // One byte holds all five pixels of the row. The text names them all, while the selection's
    // pixel is the first.
    QTest::newRow("pixels of a byte") << rows(1) << 66ll << 66ll << 66ll << QPoint(0, 1) << "" << -1
                                      << "octet 66 : pixels x=0–4 y=1";
    // The top row starts at 1094 and its five pixels end at 1098; the three bytes up to 1101 are
    // padding. Only the byte asked for is selected, not all three.
    QTest::newRow("row padding") << rows(8) << 1099ll << 1099ll << 1099ll << none << "" << -1
                                 << "octet 1099 : remplissage de la ligne y=0";
    // The literal's pixel bytes are 1082 to 1084, for columns 2 to 4, so 1083 leads to column 3,
    // although the whole code is selected.
    QTest::newRow("RLE8 literal's byte") << rle8() << 1083ll << 1080ll << 1085ll << QPoint(3, 2) << "" << -1
                                         << "octets 1080–1085 : pixel x=3 y=2, code littéral (3 pixels)";
    QTest::newRow("RLE8 end of line") << rle8() << 1087ll << 1086ll << 1087ll << none << "" << -1
                                      << "octets 1086–1087 : code de fin de ligne";
    // Byte 124 holds pixels 0 and 1, and byte 125 holds pixel 2 in its upper half.
    QTest::newRow("RLE4 literal's byte") << rle4() << 125ll << 122ll << 125ll << QPoint(2, 0) << "" << -1
                                         << "octets 122–125 : pixel x=2 y=0, code littéral (3 pixels)";
    // Any byte of a run stands for all its pixels, and the first one drawn is given.
    QTest::newRow("RLE24 run") << rle24() << 80ll << 78ll << 81ll << QPoint(0, 1) << "" << -1
                               << "octets 78–81 : pixel x=0 y=1, code de répétition (3 pixels)";
    // The byte also holds the start of the next row's end of line; the code that comes first in it
    // is the one reported.
    QTest::newRow("Huffman") << huffman() << 88ll << 88ll << 88ll << QPoint(3, 1) << "" << -1
                             << "octet 88 : pixel x=3 y=1, codes d'une plage de 5 pixels noirs";

    Parts gapped;
    gapped.width = 1;
    // The gap takes bytes 54 to 57 and the pixel row 58 to 61, so the file is 62 bytes long and
    // byte 63 is the second of the added tail.
    gapped.gap = 4;
    gapped.pixels = QByteArray(4, '\0');
    QTest::newRow("gap") << assemble(gapped) << 55ll << 55ll << 55ll << none << "" << -1
                         << "octet 55 : Octets inutilisés";
    QTest::newRow("after the end") << assemble(gapped) + "tail" << 63ll << 63ll << 63ll << none << "" << -1
                                   << "octet 63 : Octets après la fin";
    Parts profiled;
    // The headers end at 138 and the 4 pixel bytes at 142, where the name of 11 bytes, its final
    // zero included, begins.
    profiled.infoHeaderSize = 124;
    profiled.width = 1;
    profiled.pixels = QByteArray(4, '\0');
    profiled.colourSpace = profileLinked;
    profiled.profile = QByteArray("profil.icc").append('\0');
    QTest::newRow("linked profile's name") << assemble(profiled) << 150ll << 150ll << 150ll << none << "" << -1
                                           << "octet 150 : Nom du profil lié";
}

void tst_ByteMap::byteMeaning()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, offset);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QPoint, pixel);
    QFETCH(QString, field);
    QFETCH(int, paletteIndex);
    QFETCH(QString, text);

    const auto bitmap = opened(file);
    QVERIFY(bitmap);
    const ByteMap::Selection selection = bitmap->map.ofByte(bitmap->file, offset);
    QCOMPARE(selection.text, text);
    QCOMPARE(selection.first, first);
    QCOMPARE(selection.last, last);
    QCOMPARE(QPoint(int(selection.x), int(selection.y)), pixel);
    // `field` is an index into the report's list and is negative when the byte is in no field, so
    // it is tested before the lookup.
    QCOMPARE(selection.field < 0 ? QString() : bitmap->map.report().fields.at(selection.field).conventionalName,
             field);
    QCOMPARE(selection.paletteIndex, paletteIndex);
    // Valid offsets end at size - 1; the size itself already lies past the file and selects
    // nothing.
    QVERIFY(bitmap->map.ofByte(bitmap->file, file.size()).isEmpty());
}

// A lookup starts from the index's nearest checkpoint, not the stream's
// start: a checkpoint noted at the last row finds its codes even when the
// rows before it are gone.
void tst_ByteMap::streamIndexShortensTheWalk()
{
    QByteArray file = rle8();
    // The first two rows' codes made unreadable: a walk from the start
    // would meet a literal that runs past the end of the stream.
    file[1078] = 0;
    // A zero followed by 200 announces 200 literal pixels, and only 22 bytes follow it in the
    // file.
    file[1079] = char(200);
    const auto bitmap = opened(file);
    QVERIFY(bitmap);
    StreamIndex index(1078, 3);
    // The checkpoint puts stored row 2, the top row of the picture, at offset 1096, where the run
    // that draws its first pixel begins.
    index.reached({1096, 2, 0, {}});
    const ByteMap::Selection pixel = bitmap->map.ofPixel(bitmap->file, 0, 0, &index);
    QCOMPARE(pixel.first, 1096);
    QCOMPARE(pixel.last, 1097);
    // Looking up a byte must use the checkpoint too: 1098 is the code right after the run.
    const ByteMap::Selection byte = bitmap->map.ofByte(bitmap->file, 1098, &index);
    QCOMPARE(byte.text, QString("octets 1098–1099 : code de fin de ligne"));
}

void tst_ByteMap::kindsOfBytes()
{
    using Kind = HeaderReport::Range::Kind;
    const QByteArray file = rows(8);
    // The two added bytes come after the 1102 of the bitmap, so offsets 1102 and 1103 lie after
    // the picture and 1104 is past the end of the file.
    const auto bitmap = opened(file + "xy");
    QVERIFY(bitmap);
    QCOMPARE(bitmap->map.kindAt(0), Kind::FileHeader);
    // The offsets tested here are the first byte of each part, where an error of one would give
    // the kind of the part before.
    QCOMPARE(bitmap->map.kindAt(14), Kind::InfoHeader);
    QCOMPARE(bitmap->map.kindAt(54), Kind::Palette);
    QCOMPARE(bitmap->map.kindAt(1078), Kind::PixelData);
    QCOMPARE(bitmap->map.kindAt(file.size()), Kind::After);
    // An offset outside the file has no kind at all, which is different from the kind given to
    // bytes after the picture.
    QCOMPARE(bitmap->map.kindAt(file.size() + 2), std::nullopt);
}

QTEST_MAIN(tst_ByteMap)
#include "tst_bytemap.moc"
