#ifndef REPORTREADER_H
#define REPORTREADER_H

#include "headerreport.h"

#include <QCoreApplication>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// Reads a bitmap file into a HeaderReport.
//
// read() reads the headers, the masks, the palette and an embedded profile,
// never the pixels, so that a giant bitmap is reported as fast as a small
// one. It reports files that cannot be shown too (damaged, unsupported), as
// long as their header can be read. What a run-length or Huffman stream
// holds is only known once it has been read: checkStream() does that, as a
// separate step that may take as long as the stream.
class ReportReader
{
    Q_DECLARE_TR_FUNCTIONS(HeaderReport)

public:
    // Reads the report of `file`, seekable and open for reading. False, with
    // the reason in French, when no header can be read from it.
    static bool read(QIODevice &file, HeaderReport *report, QString *error);
    // The same for the file at `path`, opened as the window opens one: a
    // folder, a device or a named pipe is refused.
    static bool read(const QString &path, HeaderReport *report, QString *error);

    // Whether the pixels are a run-length or Huffman stream, which
    // checkStream() reads.
    static bool hasStream(const HeaderReport &report);
    // Whether checkStream() reads pixel data: a stream, or rows of indices
    // with a palette shorter than the bit depth allows.
    static bool readsPixelData(const HeaderReport &report);
    // Reads the pixel data where only it tells what is wrong, and adds that
    // to the report's anomalies: a stream that ends early, has no
    // end-of-bitmap or draws past the picture; indices past a palette
    // shorter than the bit depth allows, in a stream or in rows (which are
    // read only then, a piece at a time). Takes as long as the pixel data:
    // for a worker thread. Stops, adding nothing, when `cancelled` returns
    // true; false then.
    static bool checkStream(QIODevice &file, HeaderReport &report, const std::function<bool()> &cancelled = {});
};

#endif // REPORTREADER_H
