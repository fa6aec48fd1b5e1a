#ifndef ACCESSIBLENAMES_H
#define ACCESSIBLENAMES_H

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QMainWindow;
QT_END_NAMESPACE

// Names the image area for assistive technology and describes it and the
// status bar's three header texts, which the form leaves bare. The view
// names the picture and its readout itself.
void installAccessibleNames(QMainWindow &window);

#endif // ACCESSIBLENAMES_H
