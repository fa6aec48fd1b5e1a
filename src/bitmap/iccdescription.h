#ifndef ICCDESCRIPTION_H
#define ICCDESCRIPTION_H

#include <QByteArray>
#include <QString>

// The description in an ICC profile's 'desc' tag: ASCII in version 2
// profiles, the first UTF-16 record of a 'mluc' in version 4 ones.
QString iccDescription(const QByteArray &profile);

#endif // ICCDESCRIPTION_H
