#include "application.h"

#include <QApplication>
#include <QIcon>

void setUpApplication()
{
    // The icon lives in this static library, whose resources the linker
    // would otherwise leave out.
    Q_INIT_RESOURCE(tavrel);

    QCoreApplication::setApplicationName("Tavrel");
    QCoreApplication::setApplicationVersion(TAVREL_VERSION);
    QGuiApplication::setDesktopFileName("org.tavrel.Tavrel");
    QApplication::setWindowIcon(QIcon(":/tavrel.png"));
}
