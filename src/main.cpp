#include "application.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication a(argc, argv);
    setUpApplication();

    MainWindow w;
    w.show();

    return a.exec();
}
