#ifndef LAYOUTCHECKS_H
#define LAYOUTCHECKS_H

#include "headerreport.h"

#include <QCoreApplication>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class HeaderFields;

// What the fields of a report say about the rest of the file, once they
// are read: the bits each mask sets; the palette and its colours; the
// colour profile, embedded or linked; whether the pixel data lies where it
// should and is all there; the file's ranges in order, with the gaps between
// them and the bytes after the last. Adds to the report's anomalies what
// does not add up. Reads the palette and the profile, never the pixels.
class LayoutChecks
{
    Q_DECLARE_TR_FUNCTIONS(HeaderReport)

public:
    LayoutChecks(QIODevice &file, HeaderReport &report, const HeaderFields &fields)
        : m_file(file), r(report), m_fields(fields)
    {
    }
    void check();

private:
    void checkMasks();
    void readPalette();
    void readProfile();
    void checkPixelData();
    void addRanges();

    QIODevice &m_file;
    HeaderReport &r;
    const HeaderFields &m_fields;
};

#endif // LAYOUTCHECKS_H
