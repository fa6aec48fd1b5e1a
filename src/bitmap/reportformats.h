#ifndef REPORTFORMATS_H
#define REPORTFORMATS_H

#include <QJsonObject>
#include <QString>

class HeaderReport;

// A header report as text, in French, its palette summarised: what the
// inspector copies and `tavrel --info` prints.
QString reportText(const HeaderReport &report);

// A header report as a JSON object with English keys: what `tavrel --info
// --json` prints, one object a file.
QJsonObject reportJson(const HeaderReport &report);

#endif // REPORTFORMATS_H
