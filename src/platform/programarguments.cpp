#include "programarguments.h"

ProgramArguments::ProgramArguments(const int &argc, char **argv) :
    m_argc(argc),
    m_argv(argv)
{
}

// As QCoreApplication::arguments() reads them, but available before the
// application object exists.
QStringList ProgramArguments::arguments() const
{
    QStringList arguments;
    for (int i = 0; i < m_argc; ++i)
        arguments << QString::fromLocal8Bit(m_argv[i]);
    return arguments;
}
