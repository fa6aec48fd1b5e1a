#ifndef HEADERREPORT_H
#define HEADERREPORT_H

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

#include <array>

// Everything the headers of a bitmap file say: where each part of the file
// lies, every field of the header with its bytes and its meaning, the masks,
// the palette, the colour space, and what does not add up. Plain data:
// ReportReader fills it.
class HeaderReport
{
public:
    // The forms of the information header.
    enum class Form { Os2V1, Os2V2, Windows3, Windows3Masks52, Windows3Masks56, Windows4, Windows5, Unknown };

    // A stretch of the file, in file order.
    struct Range
    {
        enum class Kind {
            FileHeader,
            InfoHeader,
            Masks,
            Palette,
            Gap,
            PixelData,
            Profile,
            LinkedProfileName,
            After,
        };
        Kind kind;
        QString key;  // a stable English name: "file-header", "info-header", ...
        QString name; // in French, the header's form or the palette's entries named
        qint64 offset = 0;
        qint64 length = 0;  // what the headers say it takes
        qint64 present = 0; // how much of it the file holds
        bool overlaps = false; // with the range before it
    };

    // A field of the headers, in file order.
    struct Field
    {
        qint64 offset = 0;
        int size = 0;
        QByteArray raw;           // the bytes in the file, fewer when the file or the header ends first
        QString name;             // in French
        QString conventionalName; // bfSize, biWidth, bV5Intent, ...
        QVariant value;           // a number, or text for the signature and the colour space type
        QString shownValue;       // the value as shown: "-100", "0x00FF0000", "'sRGB'", ...
        QString meaning;          // in French; may be empty
    };

    struct Mask
    {
        enum class Channel { Red, Green, Blue, Alpha };
        Channel channel;
        quint32 mask = 0;
        qint64 offset = -1; // -1 for the masks a depth implies without bit fields
        int lowestBit = -1; // -1 for an empty mask
        int width = 0;      // the bits set
        bool gaps = false;
        bool overlaps = false; // with another channel's mask
        bool pastDepth = false;
    };

    struct Palette
    {
        qint64 offset = 0;
        int entrySize = 4;
        qint64 declared = 0; // the colours-used field, or 2^bits when it is 0
        qint64 present = 0;  // the entries that lie before the pixel data and in the file
        qint64 used = 0;     // 2^bits: what the pixels can index
        QVector<QRgb> colours; // the entries present, at most maxColours
        static constexpr int maxColours = 4096;
    };

    struct ColourSpace
    {
        enum class Kind { None, Calibrated, Srgb, WindowsDefault, Embedded, Linked, Unknown };
        Kind kind = Kind::None;
        quint32 type = 0;
        // Red, green and blue endpoints, CIE X, Y and Z each; and their
        // gammas. For calibrated spaces only.
        std::array<std::array<double, 3>, 3> endpoints{};
        std::array<double, 3> gammas{};
        quint32 intent = 0; // 0 when the header has none
        qint64 profileOffset = 0; // in the file
        qint64 profileSize = 0;
        QString profileDescription; // what the toolkit reads from an embedded profile
        bool profileValid = false;
        QString linkedFileName;     // never opened
    };

    struct Anomaly
    {
        QString code;     // stable, in English: "file-size-mismatch", ...
        QString sentence; // in French: the field, what is wrong, what Tavrel does
        int field = -1;   // its index in `fields`, -1 when no one field is at fault
    };

    QString fileName; // the name of the file read
    qint64 fileSize = 0;
    quint32 headerSize = 0;
    Form form = Form::Unknown;
    QString formName; // "Windows 3 (40 octets)", "OS/2 2.x (64 octets)", ...

    qint64 width = 0;
    qint64 height = 0; // as stored, negative for top-down rows
    int bitsPerPixel = 0;
    quint32 compression = 0;
    QString compressionName; // its meaning in this header's form
    qint64 pixelOffset = 0;
    qint64 rowSize = 0;          // bytes of a stored row, 0 for streams
    qint64 pixelDataImplied = 0; // what the rows take, or the image-size field for a stream
    qint64 pixelDataPresent = 0; // what the file holds from the pixel offset on

    QVector<Range> ranges;
    QVector<Field> fields;
    QVector<Mask> masks; // at 16 and 32 bits a pixel
    Palette palette;     // at 8 bits a pixel and fewer
    bool hasPalette = false;
    ColourSpace colourSpace;
    QVector<Anomaly> anomalies;
    // Whether the pixel data was checked for what only it tells (see
    // ReportReader::checkStream()), and what of it was read then.
    bool streamChecked = false;
    enum class PixelDataRead { None, Stream, Rows };
    PixelDataRead pixelDataRead = PixelDataRead::None;

    // The index of the field named `conventionalName`, -1 when there is none.
    int fieldIndex(const QString &conventionalName) const;
};

#endif // HEADERREPORT_H
