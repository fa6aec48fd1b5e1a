#include "programarguments.h"

#include <algorithm>

#include <windows.h>
#include <shellapi.h>

ProgramArguments::ProgramArguments(const int &argc, char **argv) :
    m_argc(argc),
    m_argv(argv),
    m_given(argv, argv + argc)
{
}

// The entry points of Qt 5 (WinMain) and Qt 6 both split the wide command
// line with CommandLineToArgvW and convert each argument on its own, so
// argument i of main() is argument i of the wide command line. The
// application object takes its own options out of argv by moving the
// others down: each one left is found among the given ones by its address.
QStringList ProgramArguments::arguments() const
{
    int wideCount = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    const bool matches = wide && std::size_t(wideCount) == m_given.size();
    QStringList arguments;
    for (int i = 0; i < m_argc; ++i) {
        const auto given = std::find(m_given.begin(), m_given.end(), m_argv[i]);
        if (matches && given != m_given.end())
            arguments << QString::fromWCharArray(wide[given - m_given.begin()]);
        else
            arguments << QString::fromLocal8Bit(m_argv[i]);
    }
    LocalFree(wide);
    return arguments;
}
