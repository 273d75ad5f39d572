// The end of a child process a test started with CreateProcess.
#pragma once

#include <windows.h>

// Waits up to nWaitMs for the child to end, ends it when it has not, and
// closes its handles. Its exit code; -1 when it had to be ended.
inline long long EndChild(PROCESS_INFORMATION& process, DWORD nWaitMs) {
    DWORD nCode = 0;
    const bool bEnded = ::WaitForSingleObject(process.hProcess, nWaitMs) == WAIT_OBJECT_0;
    if (!bEnded) {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::GetExitCodeProcess(process.hProcess, &nCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return bEnded ? static_cast<long long>(nCode) : -1;
}
