#ifndef INSPECTORWINDOW_H
#define INSPECTORWINDOW_H

#include "headerreport.h"

#include <QWidget>

class RangeBar;
QT_BEGIN_NAMESPACE
class QLabel;
class QListWidget;
class QScrollArea;
class QTabWidget;
class QTableWidget;
QT_END_NAMESPACE

// A window that shows the report of a bitmap's headers: the file's
// structure, the fields, the masks, the palette and the colour space, one
// tab each, and below them what does not add up and the whole meaning of
// the field chosen. Choosing an anomaly shows its field; "Copier" puts the
// report's text on the clipboard.
class InspectorWindow : public QWidget
{
    Q_OBJECT

public:
    explicit InspectorWindow(QWidget *parent = nullptr);

    void showReport(const HeaderReport &report);
    // The same file's report with more anomalies: those that reading the
    // pixel stream found.
    void showStreamChecked(const HeaderReport &report);
    // Says that the stream is being read, or no longer.
    void setCheckingStream(bool checking);
    // For a file whose headers cannot be read.
    void showError(const QString &path, const QString &reason);

    const HeaderReport &report() const { return m_report; }
    // Shows the field of index `field` in the fields' tab, selected.
    void selectField(int field);

private:
    void copy();
    void showAnomalyField(int row);
    void showFieldMeaning();

    // Every section, from the report.
    void fill();
    void fillStructure();
    void fillFields();
    void fillMasks();
    void fillPalette();
    void fillColourSpace();
    void fillAnomalies();

    HeaderReport m_report;
    QLabel *m_error;
    QTabWidget *m_sections;
    QTableWidget *m_ranges;
    RangeBar *m_rangeBar;
    QTableWidget *m_fields;
    QScrollArea *m_masks;
    QLabel *m_paletteCounts;
    QListWidget *m_palette;
    QScrollArea *m_colourSpace;
    QListWidget *m_anomalies;
    QLabel *m_checking;
    QLabel *m_fieldMeaning;
};

#endif // INSPECTORWINDOW_H
