/*
 * Looks a report's field up by name, scanning in order; the first exact match wins.
 */
#include "headerreport.h"

int HeaderReport::fieldIndex(const QString &conventionalName) const
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).conventionalName == conventionalName)
            return i;
    }
    return -1;
}
