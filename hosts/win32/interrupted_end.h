// The end of a process whose run was interrupted (Ctrl+C, the console's
// close, the end of the session). The system ends the process once the
// thread it told returns, so that thread must not return before the run has
// written its entries: it takes the end, waits for the run, and ends the
// process with status 1 itself.
#pragma once

#include "hosts/win32/win32.h"

class CInterruptedEnd {
public:
    // Readies the run's end before any thread can wait on it
    // (PreparePlatformProcess).
    static void Prepare();
    // From now on the process ends on the calling thread, with 1.
    static void Take();
    // The entry has returned and written everything. True when a thread
    // took the end: it ends the process, and the caller must not.
    static bool RunEnded();
    // Waits up to nWaitMs (INFINITE: without bound) for RunEnded; true when
    // it came.
    static bool WaitForRunEnd(DWORD nWaitMs);
    // The status of an interrupted run.
    [[noreturn]] static void EndProcess();
};
