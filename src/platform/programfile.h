#ifndef PROGRAMFILE_H
#define PROGRAMFILE_H

#include <QString>

// The path of the running program's file, known before any application
// object exists, which QCoreApplication::applicationFilePath() needs; empty
// where the system does not say (the plain form asks Linux's /proc).
QString programFilePath();

#endif // PROGRAMFILE_H
