#ifndef HEADERFIELDS_H
#define HEADERFIELDS_H

#include "headerreport.h"
#include "headerterms.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

// The fields of a bitmap file's headers, read into a report: the file
// header; the information header in each of its forms, with the OS/2 2.x
// fields and the colour space of the Windows 4 and 5 ones; the masks, in
// the header or after it. Each field comes with its bytes, its value and
// its meaning, and with what it shows wrong on its own. Reads the file's
// first bytes only: the headers and the masks after them.
class HeaderFields
{
    Q_DECLARE_TR_FUNCTIONS(HeaderReport)

public:
    HeaderFields(QIODevice &file, HeaderReport &report) : m_file(file), r(report) {}
    // False, with the reason in French, when no header can be read.
    bool read(QString *error);

    qint64 headerEnd() const { return m_headerEnd; }
    qint64 headersEnd() const { return m_headersEnd; } // with the masks after the header
    HeaderTerms::Coding coding() const { return m_coding; }
    quint32 coloursUsed() const { return m_coloursUsed; }
    quint32 imageSize() const { return m_imageSize; }

private:
    // `text`, when given, is the value of a complete field, as shown too.
    int addField(int offset, int size, bool isSigned, const char *conventional, const QString &name,
                 const QString &meaning = {}, const QString &text = {});
    qint64 value(int offset, int size, bool isSigned) const;

    void addFileHeader();
    void addInfoHeader();
    void addOs2V2Fields();
    void addColourSpaceFields(const char *prefix);
    void addMasks();

    QIODevice &m_file;
    HeaderReport &r;
    // The file from its start: its headers and the masks after them.
    QByteArray m_head;
    qint64 m_headerEnd = 0;
    qint64 m_headersEnd = 0;
    bool m_os2 = false;
    HeaderTerms::Coding m_coding = HeaderTerms::Coding::Rows;
    quint32 m_coloursUsed = 0;
    quint32 m_imageSize = 0;
};

// Adds to `report` the anomaly `code`, at the field of index `field`, or
// named `field`.
void addAnomaly(HeaderReport &report, const char *code, const QString &sentence, int field = -1);
void addAnomaly(HeaderReport &report, const char *code, const QString &sentence, const char *field);

#endif // HEADERFIELDS_H
