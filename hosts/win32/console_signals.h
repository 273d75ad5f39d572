// Console signals. Ctrl+C, Ctrl+Break and closing the console window end a
// console program at once by default, which in the middle of a transfer
// leaves the device half-written. The handler, in the process's list for
// its whole life, passes them on as a request to stop: held while any
// transfer of the process is open, then the run ends at its next safe point
// and writes its entries, and the handler's thread ends the process with
// status 1 (a close event would end it as soon as the handler returned).
#pragma once

#include "hosts/win32/win32.h"

class CConsoleSignals {
public:
    // Puts the handler in the process's list (PreparePlatformProcess).
    // The entry's return is told to CInterruptedEnd (interrupted_end.h).
    static void Install();

    // The handler the system calls, on a thread of its own, for each signal.
    // Never returns for Ctrl+C, Ctrl+Break and the close; FALSE for others.
    static BOOL WINAPI OnConsoleSignal(DWORD nSignal);
};
