#include "hosts/win32/console_signals.h"

#include "cli/interruption.h"
#include "device/open_transfers.h"

namespace {

// Set once the entry has returned. Made once and kept for the process's
// life: a handler thread may still wait on it as the process ends.
HANDLE RunEndedEvent() {
    static HANDLE s_hEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return s_hEnded;
}

volatile LONG g_nSignalTaken = 0;

} // namespace

void CConsoleSignals::Install() {
    RunEndedEvent();
    ::SetConsoleCtrlHandler(&CConsoleSignals::OnConsoleSignal, TRUE);
}

bool CConsoleSignals::RunEnded() {
    ::SetEvent(RunEndedEvent());
    return ::InterlockedCompareExchange(&g_nSignalTaken, 0, 0) != 0;
}

BOOL WINAPI CConsoleSignals::OnConsoleSignal(DWORD nSignal) {
    if (nSignal != CTRL_C_EVENT && nSignal != CTRL_BREAK_EVENT && nSignal != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    ::InterlockedExchange(&g_nSignalTaken, 1);
    RequestInterruption();
    if (CommandLineRunActive()) {
        // The run ends itself once its transfers have; its entries first.
        ::WaitForSingleObject(RunEndedEvent(), INFINITE);
    } else {
        // The dialog, or no run yet: nothing to write once none is open.
        OpenTransfers().WaitUntilNoneOpen();
    }
    ::ExitProcess(1);
}
