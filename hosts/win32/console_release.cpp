#include "hosts/win32/console_release.h"

#include "hosts/win32/win32.h"

bool ReleaseLoneConsole() {
    // 0 without a console; 2 or more when a shell shares it.
    DWORD processes[2] = {};
    if (::GetConsoleProcessList(processes, 2) != 1) {
        return false;
    }
    return ::FreeConsole() != FALSE;
}
