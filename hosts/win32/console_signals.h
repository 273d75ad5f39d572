// Console signals during a transfer. Ctrl+C, Ctrl+Break and closing the
// console window end a console program at once by default, which in the
// middle of a transfer leaves the device half-written. While a transfer is
// open, a handler holds such a signal until the transfer has ended, then
// lets it end the process as it would have. Outside a transfer the
// default behaviour stays.
#pragma once

#include "hosts/win32/win32.h"

class CConsoleSignals {
public:
    // Called when a transfer opens and when it ends (the runtime's
    // KeepSystemAwake). The handler is in the process's list only between.
    static void BeginTransfer();
    static void EndTransfer();

    // The handler the system calls, on a thread of its own, for each signal:
    // waits while a transfer is open, then passes the signal on (FALSE).
    static BOOL WINAPI OnConsoleSignal(DWORD nSignal);
    // Signals that the handler holds now, waiting for the transfer's end.
    static long HeldSignals();
};
