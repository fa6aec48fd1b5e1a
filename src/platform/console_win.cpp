#include "console.h"

#include <QByteArray>

#include <windows.h>

namespace {

// The console of the program that started this one, such as cmd.exe or
// PowerShell, which a program with windows does not get by itself. Its
// output handle, or none when that program has no console.
HANDLE parentConsole()
{
    static const HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
            return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

bool isConsole(HANDLE handle)
{
    DWORD mode;
    return GetConsoleMode(handle, &mode);
}

// Into a console as UTF-16, whatever its code page; into a file or a pipe
// as UTF-8; with no console nor redirection, into a message box.
void print(DWORD standardHandle, const QString &text, UINT messageBoxIcon)
{
    HANDLE handle = GetStdHandle(standardHandle);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        handle = parentConsole();

    DWORD written;
    if (handle == INVALID_HANDLE_VALUE) {
        MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.trimmed().utf16()), L"Tavrel",
                    MB_OK | messageBoxIcon);
    } else if (isConsole(handle)) {
        WriteConsoleW(handle, text.utf16(), DWORD(text.size()), &written, nullptr);
    } else {
        const QByteArray utf8 = text.toUtf8();
        WriteFile(handle, utf8.constData(), DWORD(utf8.size()), &written, nullptr);
    }
}

} // namespace

void Console::printOutput(const QString &text)
{
    print(STD_OUTPUT_HANDLE, text, MB_ICONINFORMATION);
}

void Console::printError(const QString &text)
{
    print(STD_ERROR_HANDLE, text, MB_ICONWARNING);
}
