/*
 * Builds small and large BMP files in memory with the helpers of bitmaps.h and checks what
 * ReportReader makes of them. A file goes through ReportReader::read, which fills a HeaderReport
 * or gives a reason for refusing it. Tests that look at the pixel data then hand the same device
 * and report to ReportReader::checkStream, so the read must come first. The results are compared
 * as fields, anomalies and ranges, and in the forms given by reportText and reportJson. Expected
 * texts are the French sentences shown to users, so rewording one of them means changing it here
 * too.
 */
#include "bitmaps.h"
#include "reportformats.h"
#include "reportreader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace bitmaps;

// Qt Test runs the private slots as tests and pairs a slot with its table by name: forms_data()
// fills the rows that forms() then fetches one at a time. A test and its table must therefore be
// renamed together, and the column names given to addColumn must match those in QFETCH.
class tst_HeaderReport : public QObject
{
    Q_OBJECT

private slots:
    // Every field of each header form, its bytes, value and meaning
    void forms_data();
    void forms();

    // One crafted file for each thing that does not add up
    void anomalies_data();
    void anomalies();

    // Files refused outright, with the exact reason given
    void unreadable_data();
    void unreadable();

    // Only the headers, masks, palette and profile are read
    void bytesRead_data();
    void bytesRead();

    // Rows of indices read only where the palette is shorter than their depth allows
    void indicesPastShortPalette_data();
    void indicesPastShortPalette();
    void indicesInLongFile_data();
    void indicesInLongFile();

    // The two renderings of one report, first without an anomaly and then with one
    void textAndJson();

    // The corpus: good files give no anomaly, bad ones that read at least one
    void corpus();
};

namespace {

// Reads a report from bytes held in memory. A failed read is a warning, not a test failure,
// because QVERIFY cannot return from a function with a result; the caller's own checks have to
// notice it. With checkStream the pixel data is examined too, which can add anomalies to the
// report.
HeaderReport reportOf(const QByteArray &bytes, bool checkStream = false)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    HeaderReport report;
    QString error;
    if (!ReportReader::read(buffer, &report, &error))
        qWarning("%s", qPrintable(error));
    if (checkStream)
        ReportReader::checkStream(buffer, report);
    return report;
}

// Keeps the order and any duplicates of the anomalies, so a joined list can be compared exactly or
// printed when a check fails.
QStringList codesOf(const HeaderReport &report)
{
    QStringList codes;
    for (const HeaderReport::Anomaly &anomaly : report.anomalies)
        codes << anomaly.code;
    return codes;
}

// 2 × 2 pixels, 24 bits, bottom-up, nothing amiss.
Parts plain()
{
    Parts parts;
    parts.width = 2;
    parts.height = 2;
    // A row is 2 × 3 = 6 bytes, padded to 8, so the pixels take 16 bytes and the file 14 + 40 + 16
    // = 70. The offsets and cuts in anomalies_data() count on these sizes.
    parts.pixels = packRows(2, 2, 24, [](int x, int y) { return quint64(x * 0x10 + y); });
    return parts;
}

// Entry i is the grey (i, i, i), with 0 in the fourth byte. This makes an entry recognisable in a
// report: index 1 is shown as #010101. Counts above 256 would repeat, since a channel holds 8
// bits.
QVector<QRgb> greys(int count)
{
    QVector<QRgb> palette;
    for (int i = 0; i < count; ++i)
        palette << qRgba(i, i, i, 0);
    return palette;
}

// An RLE8 bitmap of 2 × 2 pixels with the given stream.
QByteArray runLengths(const RunLengths &stream, int height = 2)
{
    // The palette has all 256 entries, so no index in a stream can lie past it and the anomalies
    // found come from the stream or the height. The height is passed on unchanged: it can be
    // negative for a top-down picture, or larger than what the stream draws.
    Parts parts;
    parts.width = 2;
    parts.height = height;
    parts.bitsPerPixel = 8;
    parts.compression = 1;
    parts.palette = greys(256);
    parts.pixels = stream.bytes();
    return assemble(parts);
}

// Takes the bytes by value, so the change is made to a copy and one good file can serve for many
// rows.
QByteArray with(QByteArray bytes, const std::function<void(QByteArray &)> &change)
{
    change(bytes);
    return bytes;
}

// A QBuffer that counts the bytes read from it.
class CountingBuffer : public QBuffer
{
public:
    qint64 bytesRead = 0;

protected:
    // QIODevice sends its reads through this virtual method, so counting here covers them
    // whichever read function the reader calls. Bytes read twice count twice. A result of -1, for
    // an error or the end, must not lower the count, hence the maximum with 0.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 read = QBuffer::readData(data, maxSize);
        bytesRead += std::max<qint64>(0, read);
        return read;
    }
};

} // namespace

// One row for each length of the information header. The field count includes the 5 fields of the
// file header: 5 + 5 for 12 or 16 bytes, 5 + 11 for 40 bytes, then 3 masks more for 52 and a
// fourth for 56. The 64-byte form adds 8 fields of its own to the 16. The 108-byte form has 16 + 4
// masks + 1 colour space + 9 endpoints + 3 gammas = 33, and the 124-byte form 4 more.
void tst_HeaderReport::forms_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("fieldCount");
    // "name=shown value" or "name~words of its meaning"
    QTest::addColumn<QStringList>("checks");

    Parts os2;
    os2.infoHeaderSize = 12;
    os2.width = 3;
    os2.height = 2;
    os2.bitsPerPixel = 8;
    os2.palette = greys(256);
    os2.pixels = packRows(3, 2, 8, [](int x, int) { return quint64(x); });
    QTest::newRow("12: OS/2 1.x") << assemble(os2) << int(HeaderReport::Form::Os2V1) << 10
        << QStringList{"bcSize=12", "bcWidth=3", "bcHeight=2", "bcPlanes=1", "bcBitCount=8",
                       "bcBitCount~palette de 256 couleurs", "bfType=BM"};

    // Copied from the bitmap above, so the 3 × 2 size stays; depth, palette and pixels have to
    // change together, or the file would no longer add up.
    Parts os2v2 = os2;
    os2v2.infoHeaderSize = 16;
    os2v2.bitsPerPixel = 1;
    os2v2.palette = greys(2);
    os2v2.pixels = packRows(3, 2, 1, [](int x, int) { return quint64(x % 2); });
    QTest::newRow("16: OS/2 2.x stops after the depth") << assemble(os2v2) << int(HeaderReport::Form::Os2V2) << 10
        << QStringList{"biSize=16", "biWidth=3", "biHeight=2", "biBitCount=1"};

    // Three pixels of 24 bits are 9 bytes, padded to 12, and two rows give the biSizeImage of 24
    // expected below. The height of -2 must not make that size negative. For the resolution, 2835
    // pixels per metre × 0.0254 is 72.0 per inch.
    Parts windows3 = plain();
    windows3.width = 3;
    windows3.height = -2;
    windows3.pixels = packRows(3, -2, 24, [](int x, int y) { return quint64(x + y); });
    QTest::newRow("40: Windows 3, top-down") << assemble(windows3) << int(HeaderReport::Form::Windows3) << 16
        << QStringList{"biWidth=3", "biHeight=-2", "biHeight~haut en bas", "biCompression=0",
                       "biCompression~aucune", "biSizeImage=24", "biXPelsPerMeter=2835",
                       "biXPelsPerMeter~72,0 points par pouce", "biClrUsed=0", "biClrImportant=0",
                       "bfOffBits=54"};

    // Compression 3 means bit masks here but Huffman 1D in the 64-byte OS/2 header below, so the
    // reader must look at the header form before it gives the number a meaning.
    Parts masks52 = plain();
    masks52.infoHeaderSize = 52;
    masks52.bitsPerPixel = 32;
    masks52.compression = 3;
    masks52.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    masks52.pixels = packRows(2, 2, 32, [](int x, int) { return quint64(x); });
    QTest::newRow("52: masks inside") << assemble(masks52) << int(HeaderReport::Form::Windows3Masks52) << 19
        << QStringList{"biCompression=3", "biCompression~masques de bits", "biRedMask=0x00FF0000",
                       "biRedMask~8 bits, du bit 16 au bit 23", "biBlueMask=0x000000FF"};

    Parts masks56 = masks52;
    masks56.infoHeaderSize = 56;
    masks56.bitsPerPixel = 16;
    // Four masks of 4 bits fill the 16 bits of a pixel without gap or overlap, so the alpha mask
    // gives no anomaly.
    masks56.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    masks56.pixels = packRows(2, 2, 16, [](int x, int) { return quint64(x); });
    QTest::newRow("56: masks with alpha inside") << assemble(masks56) << int(HeaderReport::Form::Windows3Masks56)
        << 20 << QStringList{"biAlphaMask=0x0000F000", "biGreenMask=0x000000F0"};

    Parts huffman = os2v2;
    huffman.infoHeaderSize = 64;
    huffman.compression = 3;
    huffman.colourSpace = 0; // assemble() writes it where OS/2 has its colour encoding
    // The run lengths of a row must add up to the width of 3: one run of 3, then 1 + 2. The stream
    // is closed because forms() also checks it and accepts no anomaly.
    FaxRows fax;
    fax.row({3});
    fax.row({1, 2});
    fax.close();
    huffman.pixels = fax.bytes();
    QByteArray huffmanFile = assemble(huffman);
    // Offsets passed to putLe16 and putLe32 count from the start of the file, so the field at byte
    // 46 of the information header is at 14 + 46 = 60. The identifier, at byte 60 of that header,
    // is at 74.
    putLe16(huffmanFile, 60, 2);      // usRendering: PANDA
    putLe32(huffmanFile, 74, 0xBEEF); // ulIdentifier
    QTest::newRow("64: OS/2 2.x, Huffman") << huffmanFile << int(HeaderReport::Form::Os2V2) << 24
        << QStringList{"biCompression=3", "biCompression~Huffman 1D", "usUnits=0", "usRendering=2",
                       "usRendering~PANDA", "ulIdentifier=48879", "ulColorEncoding~RVB"};

    Parts windows4 = plain();
    windows4.infoHeaderSize = 108;
    windows4.colourSpace = 0; // calibrated
    QByteArray windows4File = assemble(windows4);
    // Endpoints are fixed-point numbers with 30 fraction bits, gammas with 16. The conversion to
    // an integer drops a fraction: 2.2 × 65536 = 144179.2 becomes 144179, which still shows as
    // 2,2000 with four decimals.
    putLe32(windows4File, 74, quint32(0.64 * (1 << 30)));  // red X
    putLe32(windows4File, 110, quint32(2.2 * 65536));     // red gamma
    QTest::newRow("108: Windows 4, calibrated") << windows4File << int(HeaderReport::Form::Windows4) << 33
        << QStringList{"bV4CSType=0", "bV4CSType~calibré", "bV4Endpoints.ciexyzRed.ciexyzX=0,6400",
                       "bV4GammaRed=2,2000", "bV4GammaRed~16.16", "bV4RedMask=0x00000000"};

    // The profile offset counts from the start of the information header, not of the file. With 16
    // bytes of pixels before the profile, that is 124 + 16 = 140, or byte 154 of the file.
    Parts windows5 = plain();
    windows5.infoHeaderSize = 124;
    windows5.colourSpace = profileEmbedded;
    windows5.profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    QTest::newRow("124: Windows 5, embedded profile") << assemble(windows5) << int(HeaderReport::Form::Windows5) << 37
        << QStringList{"bV5CSType='MBED'", "bV5CSType~incorporé", "bV5Intent=4", "bV5Intent~perceptuel",
                       "bV5ProfileData=140",
                       QString("bV5ProfileSize=%1").arg(windows5.profile.size()), "bV5Reserved=0"};
}

// Asks for no anomaly at all with the stream check on, so a new rule in the reader that is too
// strict shows up here for a whole header form.
void tst_HeaderReport::forms()
{
    QFETCH(QByteArray, file);
    QFETCH(int, form);
    QFETCH(int, fieldCount);
    QFETCH(QStringList, checks);

    const HeaderReport report = reportOf(file, true);
    QCOMPARE(int(report.form), form);
    QCOMPARE(report.fields.size(), fieldCount);
    QVERIFY2(report.anomalies.isEmpty(), qPrintable(codesOf(report).join(", ")));

    // In file order, back to back, each with the file's own bytes.
    qint64 next = 0;
    // Each field has to start where the one before ended, beginning at byte 0. A field left out,
    // listed twice or given a wrong size therefore breaks the chain at the next one, even when the
    // field count happens to be right.
    for (const HeaderReport::Field &field : report.fields) {
        QCOMPARE(field.offset, next);
        QCOMPARE(field.raw, file.mid(int(field.offset), field.size));
        QVERIFY(!field.name.isEmpty());
        next = field.offset + field.size;
    }

    for (const QString &check : checks) {
        // The first = or ~ ends the name, so a shown value may itself hold either character. After
        // = the value must match exactly; after ~ the words need only occur in the meaning.
        const int at = check.indexOf(QRegularExpression("[=~]"));
        const QString name = check.left(at);
        const int index = report.fieldIndex(name);
        QVERIFY2(index >= 0, qPrintable(name));
        const HeaderReport::Field &field = report.fields.at(index);
        if (check.at(at) == '=')
            QCOMPARE(field.shownValue, check.mid(at + 1));
        else
            QVERIFY2(field.meaning.contains(check.mid(at + 1)), qPrintable(name + ": " + field.meaning));
    }
}

// Rows made from the good file change one field or cut or extend the file, which may upset other
// rules as well; anomalies() looks for the named code and lets others stand beside it. Offsets
// below 14 are in the file header, and the information header starts at 14.
void tst_HeaderReport::anomalies_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("field");

    const QByteArray good = assemble(plain());
    // The code serves as the row's name too. A second row for the same code needs a name of its
    // own, so it calls addRow directly, as the one for overlong rows does.
    auto row = [&](const char *code, const char *field, const QByteArray &file) {
        QTest::addRow("%s", code) << file << QString(code) << QString(field);
    };

    row("file-size-mismatch", "bfSize", with(good, [](QByteArray &b) { putLe32(b, 2, 1000); }));
    row("reserved-not-zero", "bfReserved2", with(good, [](QByteArray &b) { putLe16(b, 8, 7); }));
    // The headers end at 14 + 40 = 54, so 50 points into them, while the 200 of the next row is
    // past the 70 bytes of the file.
    row("pixel-offset-inside-headers", "bfOffBits", with(good, [](QByteArray &b) { putLe32(b, 10, 50); }));
    row("pixel-offset-past-end", "bfOffBits", with(good, [](QByteArray &b) { putLe32(b, 10, 200); }));
    row("unknown-header-size", "biSize", with(good, [](QByteArray &b) { putLe32(b, 14, 100); }));
    row("width-not-positive", "biWidth", with(good, [](QByteArray &b) { putLe32(b, 18, quint32(-2)); }));
    row("height-zero", "biHeight", with(good, [](QByteArray &b) { putLe32(b, 22, 0); }));
    row("height-minimum", "biHeight", with(good, [](QByteArray &b) { putLe32(b, 22, 0x80000000); }));
    row("planes-not-one", "biPlanes", with(good, [](QByteArray &b) { putLe16(b, 26, 3); }));
    row("resolution-implausible", "biYPelsPerMeter", with(good, [](QByteArray &b) { putLe32(b, 42, 4000000); }));
    // Compression 1 is RLE8, which needs 8 bits per pixel, but the file still declares 24.
    row("depth-not-allowed", "biBitCount", with(good, [](QByteArray &b) { putLe32(b, 30, 1); }));
    row("unknown-compression", "biCompression", with(good, [](QByteArray &b) { putLe32(b, 30, 7); }));
    row("image-size-mismatch", "biSizeImage", with(good, [](QByteArray &b) { putLe32(b, 34, 5); }));
    // Leaves 12 of the 16 bytes of pixels that the size and depth call for.
    row("pixel-data-short", "bfOffBits", good.left(good.size() - 4));
    // Rows that no file could hold: their length must not wrap round.
    QTest::addRow("pixel-offset-past-end, rows longer than any file")
        << with(good.left(54), [](QByteArray &b) {
               // A row of 0x7FFFFFFF pixels at 24 bits takes 6442450944 bytes with its padding.
               // Times as many rows, that is about 1.38 × 10^19, more than a signed 64-bit number
               // can hold (about 9.22 × 10^18). A wrapped product could come out small or negative
               // and hide the missing pixels.
               putLe32(b, 18, 0x7FFFFFFF);
               putLe32(b, 22, 0x7FFFFFFF);
           })
        << QString("pixel-offset-past-end") << QString("bfOffBits");
    // This anomaly belongs to no single field, so the expected name is empty.
    row("bytes-after-end", "", good + "abc");
    // The information header declares 40 bytes and would end at 54, but the file stops at 40. The
    // reader still has to give a report, not refuse the file.
    row("file-ends-in-headers", "biSize", good.left(40));

    RunLengths topDown(8);
    topDown.run(2, 1);
    topDown.endOfLine();
    topDown.run(2, 1);
    topDown.endOfBitmap();
    row("top-down-stream", "biHeight", runLengths(topDown, -2));

    // Each row below alters the same Parts further, so their order matters. First, 1 bit per pixel
    // allows 2 colours and 3 are declared.
    Parts indexed = plain();
    indexed.bitsPerPixel = 1;
    indexed.palette = greys(3);
    indexed.coloursUsed = 3;
    indexed.pixels = packRows(2, 2, 1, [](int x, int) { return quint64(x); });
    row("palette-too-long", "biClrUsed", assemble(indexed));
    indexed.bitsPerPixel = 8;
    indexed.palette = greys(4);
    // A count of 0 stands for the full palette of the depth: 256 entries of 4 bytes, or 1024
    // bytes. Just 4 entries are there, so the pixels begin inside the space the palette should
    // fill.
    indexed.coloursUsed = 0;
    indexed.pixels = packRows(2, 2, 8, [](int x, int) { return quint64(x); });
    row("palette-overlaps-pixels", "bfOffBits", assemble(indexed));
    indexed.coloursUsed = 4;
    // With 4 colours declared, the second row holds indices 4 and 5, past the last valid index of
    // 3. The pixels must be read to find this; the headers alone do not show it.
    indexed.pixels = packRows(2, 2, 8, [](int x, int y) { return quint64(x + 4 * y); });
    row("palette-short", "biClrUsed", assemble(indexed));

    Parts masked = plain();
    masked.bitsPerPixel = 16;
    masked.compression = 3;
    masked.pixels = packRows(2, 2, 16, [](int x, int) { return quint64(x); });
    // Each set of masks breaks one rule for 16-bit pixels. Here blue has no bits.
    masked.masks = {0x7C00, 0x03E0, 0};
    row("mask-zero", "BlueMask", assemble(masked));
    // Red and green share the bits 0x0F00.
    masked.masks = {0xFF00, 0x0FF0, 0x000F};
    row("masks-overlap", "RedMask", assemble(masked));
    // Red is split in two, bits 0 to 3 and 12 to 15, but shares no bit with the others, so this is
    // a gap without an overlap.
    masked.masks = {0xF00F, 0x0F00, 0x00F0};
    row("mask-gaps", "RedMask", assemble(masked));
    // Red uses bits 16 to 20, while the highest bit of a pixel is 15.
    masked.masks = {0x1F0000, 0x03E0, 0x001F};
    row("mask-past-depth", "RedMask", assemble(masked));

    // One row of four is drawn before the data stops, so the picture is incomplete.
    RunLengths cut(8);
    cut.run(2, 1);
    cut.endOfLine();
    row("stream-ends-early", "bfOffBits", runLengths(cut, 4));
    // Both rows are complete here and just the end marker is missing, which has to be told apart
    // from a stream that stops too soon.
    RunLengths endless(8);
    endless.run(2, 1);
    endless.endOfLine();
    endless.run(2, 1);
    endless.endOfLine();
    row("stream-no-end-of-bitmap", "bfOffBits", runLengths(endless));
    // A run of 5 pixels in a row of 2.
    RunLengths past(8);
    past.run(5, 1);
    past.endOfBitmap();
    row("stream-draws-past-picture", "bfOffBits", runLengths(past));

    Parts profiled = plain();
    profiled.infoHeaderSize = 124;
    profiled.colourSpace = profileEmbedded;
    profiled.profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    // Byte 112 of the information header holds the profile's offset. The new value points 256 MiB
    // on, far past the end of this small file.
    row("profile-out-of-file", "bV5ProfileData",
        with(assemble(profiled), [](QByteArray &b) { putLe32(b, 14 + 112, 0x10000000); }));
    profiled.colourSpace = profileLinked;
    // The length is given so that the closing zero byte is kept: 21 bytes of path, with é as two
    // bytes in UTF-8, and the zero make 22.
    profiled.profile = QByteArray("C:\\profils\\écran.icc\0", 22);
    row("linked-profile", "bV5ProfileData", assemble(profiled));
    // The embedded-profile mark belongs to the 124-byte header. The 108-byte one has no fields to
    // say where a profile lies, so there the same value counts as unknown.
    Parts windows4 = plain();
    windows4.infoHeaderSize = 108;
    windows4.colourSpace = profileEmbedded;
    row("unknown-colour-space", "bV4CSType", assemble(windows4));
}

void tst_HeaderReport::anomalies()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, code);
    QFETCH(QString, field);

    const HeaderReport report = reportOf(file, true);
    const auto found = std::find_if(report.anomalies.cbegin(), report.anomalies.cend(),
                                    [&](const HeaderReport::Anomaly &a) { return a.code == code; });
    // On failure, prints the codes that were found, which shows whether the anomaly is missing or
    // has another name.
    QVERIFY2(found != report.anomalies.cend(), qPrintable(codesOf(report).join(", ")));
    QVERIFY(found->sentence.endsWith('.'));
    QVERIFY2(found->sentence.contains("Tavrel"), qPrintable(found->sentence));
    // A negative field index means that the anomaly is tied to no field. The null string then
    // equals the empty name in the table, since QString compares the two as equal.
    QCOMPARE(found->field < 0 ? QString() : report.fields.at(found->field).conventionalName, field);
    // Damaged headers can give absurd offsets and lengths. Whatever they claim, a range may not
    // have a negative length or more bytes present than its length.
    for (const HeaderReport::Range &range : report.ranges) {
        QVERIFY2(range.length >= 0 && range.present >= 0 && range.present <= range.length,
                 qPrintable(range.key));
    }
}

void tst_HeaderReport::unreadable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty") << QByteArray() << "Le fichier est vide.";
    QTest::newRow("PNG") << encoded(QImage(2, 2, QImage::Format_RGB32), "png")
                         << QString::fromUtf8("Ce n'est pas une image bitmap : le fichier ne commence pas par « BM ».");
    // The length has to be given, because the zeros would otherwise end the string after BM. The
    // file header is complete at 14 bytes, but the 4 bytes with the size of the next header are
    // missing, hence the 18 in the message.
    QTest::newRow("no header size") << QByteArray("BM\0\0\0\0\0\0\0\0\0\0\0\0", 14)
                                    << QString::fromUtf8("Il ne contient que 14 octets, alors qu'il en faut au moins 18 "
                                                         "pour lire l'en-tête du fichier et la taille de l'en-tête "
                                                         "d'informations.");
}

void tst_HeaderReport::unreadable()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    HeaderReport report;
    QString reason;
    // Refusal needs both a false result and the exact sentence, as the sentence is what the user
    // gets to see.
    QVERIFY(!ReportReader::read(buffer, &report, &reason));
    QCOMPARE(reason, error);
}

// The limits are the exact sizes of the parts that may be read: 14 + 40 = 54 for the headers, 256
// × 4 = 1024 for the palette, 12 for three masks after a 40-byte header. In the 124-byte header
// the masks are inside, so 14 + 124 = 138 and the profile are enough.
void tst_HeaderReport::bytesRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("limit");

    // The headers of giant pictures, with their palettes, masks and profile,
    // then a little of their pixels.
    Parts giant = plain();
    giant.width = 60000;
    giant.height = 60000;
    giant.pixels = QByteArray(4096, '\x11');
    QTest::newRow("24 bits") << assemble(giant) << 54;
    giant.bitsPerPixel = 8;
    giant.palette = greys(256);
    QTest::newRow("8 bits, palette") << assemble(giant) << 54 + 1024;
    giant.bitsPerPixel = 32;
    giant.compression = 3;
    giant.palette.clear();
    giant.masks = {0xFF0000, 0xFF00, 0xFF};
    QTest::newRow("32 bits, masks") << assemble(giant) << 66;
    giant.infoHeaderSize = 124;
    giant.colourSpace = profileEmbedded;
    giant.profile = QColorSpace(QColorSpace::SRgb).iccProfile();
    QTest::newRow("32 bits, profile") << assemble(giant) << 138 + int(giant.profile.size());
}

// The files hold 4096 bytes of pixels where billions are declared, and reading them must still
// succeed, with no pixel touched. checkStream is left out because it may read pixels.
void tst_HeaderReport::bytesRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, limit);

    CountingBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    HeaderReport report;
    QString error;
    QVERIFY(ReportReader::read(buffer, &report, &error));
    QVERIFY2(buffer.bytesRead <= limit, qPrintable(QString::number(buffer.bytesRead)));
    // The product needs 64 bits: at 24 bits per pixel, 180000 × 60000 = 10800000000. The cast
    // comes before the multiplication so that the expected value does not overflow itself.
    QCOMPARE(report.pixelDataImplied, qint64(report.rowSize) * 60000);
}

void tst_HeaderReport::indicesPastShortPalette_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("colours");
    // Where the one high index lies, column -1 for none; and the index.
    QTest::addColumn<int>("highAt");
    // Counted from the top of the picture. The rows are stored bottom-up, so row 299 of 300 comes
    // first in the file and row 0 last.
    QTest::addColumn<int>("highRow");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("codes");

    // 8 bits: rows of 130 indices, four times 32 checked side by side and
    // two more.
    QTest::newRow("8 bits, within") << 8 << 130 << 3 << 200 << -1 << 1 << 0 << "rows" << "";
    // Index 199 is the last of 200 entries and index 200 the first one past them; this row and the
    // next hold the limit from both sides.
    QTest::newRow("8 bits, last index of the palette") << 8 << 130 << 3 << 200 << 70 << 1 << 199 << "rows" << "";
    QTest::newRow("8 bits, past, in a block") << 8 << 130 << 3 << 200 << 3 << 1 << 200 << "rows" << "palette-short";
    QTest::newRow("8 bits, past, after the blocks")
        << 8 << 130 << 3 << 200 << 129 << 1 << 255 << "rows" << "palette-short";
    // 130 bytes are padded to 132, so column 130 is the first padding byte. It holds 255, which
    // must not be taken for an index.
    QTest::newRow("8 bits, padding past the palette") << 8 << 130 << 3 << 200 << 130 << 1 << 255 << "rows" << "";
    // With 256 colours no 8-bit index can lie past the palette, so the rows need not be read and
    // pixelDataRead is "none".
    QTest::newRow("8 bits, full palette") << 8 << 130 << 3 << 256 << 5 << 1 << 255 << "none" << "";
    // 300 rows of 1000 bytes: more than one piece is read.
    QTest::newRow("8 bits, past, in the first row stored of several pieces")
        << 8 << 1000 << 300 << 200 << 999 << 299 << 201 << "rows" << "palette-short";
    QTest::newRow("8 bits, past, in the last row stored of several pieces")
        << 8 << 1000 << 300 << 200 << 0 << 0 << 201 << "rows" << "palette-short";
    QTest::newRow("4 bits, past, last pixel") << 4 << 9 << 3 << 10 << 8 << 1 << 12 << "rows" << "palette-short";
    QTest::newRow("4 bits, past, second pixel of a byte")
        << 4 << 9 << 3 << 10 << 3 << 1 << 12 << "rows" << "palette-short";
    QTest::newRow("4 bits, past, in the bottom row") << 4 << 9 << 3 << 10 << 0 << 2 << 15 << "rows" << "palette-short";
    // Nine pixels of 4 bits end in the middle of a byte: column 8 is its upper half and column 9,
    // already padding, its lower half. The check has to stop inside the byte. The same holds for 9
    // pixels at 2 bits and at 1 bit.
    QTest::newRow("4 bits, padding past the palette") << 4 << 9 << 3 << 10 << 9 << 1 << 15 << "rows" << "";
    QTest::newRow("2 bits, past, last pixel") << 2 << 9 << 3 << 3 << 8 << 1 << 3 << "rows" << "palette-short";
    QTest::newRow("2 bits, past, inside a byte") << 2 << 9 << 3 << 3 << 2 << 1 << 3 << "rows" << "palette-short";
    QTest::newRow("2 bits, padding past the palette") << 2 << 9 << 3 << 3 << 9 << 1 << 3 << "rows" << "";
    QTest::newRow("1 bit, past") << 1 << 9 << 3 << 1 << 2 << 1 << 1 << "rows" << "palette-short";
    QTest::newRow("1 bit, past, last pixel") << 1 << 9 << 3 << 1 << 8 << 1 << 1 << "rows" << "palette-short";
    QTest::newRow("1 bit, padding past the palette") << 1 << 9 << 3 << 1 << 9 << 1 << 1 << "rows" << "";
}

// Indices past a short palette are found in the rows, and the padding after
// a row's last pixel is not taken for one.
void tst_HeaderReport::indicesPastShortPalette()
{
    QFETCH(int, bits);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, colours);
    QFETCH(int, highAt);
    QFETCH(int, highRow);
    QFETCH(int, high);
    QFETCH(QString, read);
    QFETCH(QString, codes);

    Parts parts = plain();
    // The header gets the true width, while the rows below are packed as wide as their padded
    // length. For 130 pixels of 8 bits, 1040 bits round up to 1056, or 132 pixels, which lets a
    // row of the table put a value in the padding.
    parts.width = width;
    parts.height = height;
    parts.bitsPerPixel = bits;
    parts.palette = greys(colours);
    parts.coloursUsed = quint32(colours);
    // The padding written with the rest of the row, as one more pixel.
    const int stride = (width * bits + 31) / 32 * 32 / bits;
    // Pixels other than the high one are 0 or 1, and all 0 when the palette has a single colour,
    // so they stay within it and cannot cause the anomaly themselves.
    parts.pixels = packRows(stride, height, bits, [=](int x, int y) {
        return quint64(y == highRow && x == highAt ? high : (x + y) % std::min(colours, 1 << bits) % 2);
    });
    const HeaderReport report = reportOf(assemble(parts), true);
    // Compared as a whole list: an extra anomaly fails the test as much as a missing one.
    QCOMPARE(codesOf(report).join(','), codes);
    QCOMPARE(reportJson(report)["pixelDataRead"].toString(), read);
    // The sentence must name the index that was found. The space after the number keeps 20 from
    // matching 200.
    if (!codes.isEmpty())
        QVERIFY2(report.anomalies.constLast().sentence.contains(QString::fromUtf8("l'indice %1 ").arg(high)),
                 qPrintable(report.anomalies.constLast().sentence));
}

void tst_HeaderReport::indicesInLongFile_data()
{
    // The row stored with index 201 in it, -1 for none.
    QTest::addColumn<int>("highRow");
    // The bytes of pixels left in the file, all when -1; cut before the
    // headers are read, or after.
    QTest::addColumn<qint64>("kept");
    QTest::addColumn<bool>("cutWhileRead");
    QTest::addColumn<bool>("found");

    const qint64 rowBytes = 4096;
    QTest::newRow("within") << -1 << qint64(-1) << false << false;
    QTest::newRow("past, first row stored") << 0 << qint64(-1) << false << true;
    QTest::newRow("past, a middle row") << 1050 << qint64(-1) << false << true;
    QTest::newRow("past, last row stored") << 2099 << qint64(-1) << false << true;
    // 2099 whole rows and 200 bytes of the next are left, so row 2098 is the last whole one.
    QTest::newRow("cut short, past in the last whole row")
        << 2098 << 2099 * rowBytes + 200 << false << true;
    // The index lies at byte 100 of its row, so it is still in the file, within the 200 bytes
    // kept. It goes unreported because a row that is cut short is not checked.
    QTest::newRow("cut short, past only in the cut row") << 2099 << 2099 * rowBytes + 200 << false << false;
    QTest::newRow("cut while read, past in the last whole row")
        << 1999 << 2000 * rowBytes + 200 << true << true;
    QTest::newRow("cut while read, past only past the cut") << 2050 << 2000 * rowBytes << true << false;
}

// A file of 32 pieces of 256 KiB of rows or more is read by two threads,
// each taking the next piece: an index past the palette is found in any of
// them, and a file shorter than its headers said, or made so while it is
// read, is read up to its end.
void tst_HeaderReport::indicesInLongFile()
{
    QFETCH(int, highRow);
    QFETCH(qint64, kept);
    QFETCH(bool, cutWhileRead);
    QFETCH(bool, found);

    // 4096 × 2100 = 8601600 bytes of pixels, a little under 33 pieces of 256 KiB and so just over
    // the 32 needed for two threads. A smaller picture would quietly stop testing that path.
    Parts parts = plain();
    parts.width = 4096;
    parts.height = 2100;
    parts.bitsPerPixel = 8;
    parts.palette = greys(200);
    parts.coloursUsed = 200;
    parts.pixels = QByteArray(parts.width * parts.height, '\x07');
    // Written straight into the stored bytes, so highRow counts rows in file order here, not from
    // the top of the picture.
    if (highRow >= 0)
        parts.pixels[highRow * parts.width + 100] = char(201);
    QByteArray bytes = assemble(parts);
    const qint64 cutSize = kept < 0 ? bytes.size() : pixelOffset(parts) + kept;
    // Cut here, the file is already short when its headers are read, and the report can know it.
    // In the other case the report is made from the whole file.
    if (!cutWhileRead)
        bytes.truncate(int(cutSize));
    // A real file is needed because it is shortened on disk between the two calls. The directory
    // is removed when dir goes out of scope, so it must outlive the file.
    QTemporaryDir dir;
    QFile file(writeIn(dir, "long.bmp", bytes));
    QVERIFY(file.open(QIODevice::ReadOnly));
    HeaderReport report;
    QString error;
    QVERIFY2(ReportReader::read(file, &report, &error), qPrintable(error));
    if (cutWhileRead)
        QVERIFY(QFile::resize(file.fileName(), cutSize));
    // Must succeed for the cut files as well: reaching the end early is not a failure to read.
    QVERIFY(ReportReader::checkStream(file, report));
    QCOMPARE(reportJson(report)["pixelDataRead"].toString(), QString("rows"));
    // Other codes are allowed, since a file cut before reading has anomalies of its own.
    QCOMPARE(codesOf(report).contains("palette-short"), found);
}

// Twenty colours are more than the text lists: it shows 16 and then "(4 de plus)", while the JSON
// must hold all 20.
void tst_HeaderReport::textAndJson()
{
    Parts parts = plain();
    parts.bitsPerPixel = 8;
    parts.palette = greys(20);
    parts.coloursUsed = 20;
    parts.pixels = packRows(2, 2, 8, [](int x, int) { return quint64(x); });
    const HeaderReport good = reportOf(assemble(parts), true);
    const QString text = reportText(good);
    for (const char *part : {"Structure du fichier :", "Champs :", "Palette : 20 couleurs déclarées",
                             "#010101", "(4 de plus)", "Espace de couleur :"}) {
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    }
    // A palette shorter than 256 at 8 bits makes checkStream read the rows, and the text has to
    // say so even when nothing is wrong.
    QVERIFY(text.endsWith(QString::fromUtf8("Aucune anomalie.\nLes lignes de pixels ont été lues, la palette étant "
                                            "plus courte que la profondeur ne le permet.\n")));
    QCOMPARE(reportJson(good)["pixelDataRead"].toString(), QString("rows"));

    QByteArray bad = assemble(parts);
    // Sets the number of planes, at byte 26, to 2. In the report the raw bytes appear in file
    // order, low byte first, as "02 00", next to the value 2.
    putLe16(bad, 26, 2);
    const HeaderReport report = reportOf(bad);
    QVERIFY(reportText(report).contains(QString::fromUtf8("Anomalies :\n  - [planes-not-one] Le nombre de plans")));
    const QJsonObject json = reportJson(report);
    const QJsonArray fields = json["fields"].toArray();
    QCOMPARE(fields.size(), report.fields.size());
    // The position given by fieldIndex() is used in the JSON array too, so the JSON has to keep
    // the fields in the report's order.
    const QJsonObject planes = fields.at(report.fieldIndex("biPlanes")).toObject();
    QCOMPARE(planes["offset"].toInt(), 26);
    QCOMPARE(planes["size"].toInt(), 2);
    QCOMPARE(planes["raw"].toString(), QString("02 00"));
    QCOMPARE(planes["value"].toInt(), 2);
    QCOMPARE(json["palette"].toObject()["colours"].toArray().size(), 20);
    const QJsonObject anomaly = json["anomalies"].toArray().at(0).toObject();
    QCOMPARE(anomaly["code"].toString(), QString("planes-not-one"));
    QCOMPARE(anomaly["field"].toString(), QString("biPlanes"));
    QCOMPARE(json["ranges"].toArray().at(0).toObject()["kind"].toString(), QString("file-header"));
}

void tst_HeaderReport::corpus()
{
    const QString corpus = qEnvironmentVariable("TAVREL_BMP_CORPUS");
    // Without the corpus the test is skipped, not failed, so the rest can run on a machine that
    // does not have it.
    if (corpus.isEmpty())
        QSKIP("TAVREL_BMP_CORPUS is not set; point it at the BMP Suite folder to run these tests");
    QDir folder(corpus);
    QVERIFY2(folder.exists("g") && folder.exists("b"), qPrintable(corpus + " holds no g/ and b/ folders"));
    int reports = 0;
    for (const char *kind : {"g", "b"}) {
        QDirIterator it(folder.filePath(kind), {"*.bmp"}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            HeaderReport report;
            QString error;
            // Refusing a file is acceptable in b/ and a failure in g/. A bad file that does read
            // must then show at least one anomaly.
            if (!ReportReader::read(file, &report, &error)) {
                QVERIFY2(kind[0] == 'b', qPrintable(path + ": " + error));
                continue;
            }
            ReportReader::checkStream(file, report);
            ++reports;
            const QString codes = codesOf(report).join(", ");
            if (kind[0] == 'g')
                QVERIFY2(report.anomalies.isEmpty(), qPrintable(path + ": " + codes));
            else
                QVERIFY2(!report.anomalies.isEmpty(), qPrintable(path));
        }
    }
    // Guards against a corpus whose folders hold no readable BMP file, for which the loops above
    // would pass without having checked anything.
    QVERIFY(reports > 0);
}

// The class is declared in a .cpp file, so the code moc generates for Q_OBJECT has to be included
// at the end, after the class; without it the program does not link.
QTEST_MAIN(tst_HeaderReport)
#include "tst_headerreport.moc"
