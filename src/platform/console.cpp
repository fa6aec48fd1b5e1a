#include "console.h"

#include <QFile>

#include <cstdio>

namespace {

// In the locale's encoding, as the terminal or the program reading it expects.
void print(FILE *stream, const QString &text)
{
    QFile device;
    if (device.open(stream, QIODevice::WriteOnly))
        device.write(text.toLocal8Bit());
}

} // namespace

void Console::printOutput(const QString &text)
{
    print(stdout, text);
}

void Console::printError(const QString &text)
{
    print(stderr, text);
}
