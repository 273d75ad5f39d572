#include "hosts/win32/console_signals.h"

namespace {

// Set while no transfer is open. Made once and kept for the process's
// life: a handler thread may still wait on it as the process ends.
HANDLE TransferEnded() {
    static HANDLE s_hEnded = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return s_hEnded;
}

volatile LONG g_nHeldSignals = 0;
// Whether the handler is in the list: once, however often a transfer is
// said to begin.
bool g_bHandlerAdded = false;

} // namespace

void CConsoleSignals::BeginTransfer() {
    ::ResetEvent(TransferEnded());
    if (!g_bHandlerAdded) {
        g_bHandlerAdded = ::SetConsoleCtrlHandler(&CConsoleSignals::OnConsoleSignal, TRUE) != FALSE;
    }
}

void CConsoleSignals::EndTransfer() {
    // A held signal goes first: the system may keep its list of handlers
    // locked while one of them runs, and removing ours would wait for it.
    ::SetEvent(TransferEnded());
    if (g_bHandlerAdded) {
        ::SetConsoleCtrlHandler(&CConsoleSignals::OnConsoleSignal, FALSE);
        g_bHandlerAdded = false;
    }
}

BOOL WINAPI CConsoleSignals::OnConsoleSignal(DWORD nSignal) {
    if (nSignal == CTRL_C_EVENT || nSignal == CTRL_BREAK_EVENT || nSignal == CTRL_CLOSE_EVENT) {
        // Closing the window gives the handler only the system's grace
        // period; the others wait as long as the transfer takes.
        ::InterlockedIncrement(&g_nHeldSignals);
        ::WaitForSingleObject(TransferEnded(), INFINITE);
        ::InterlockedDecrement(&g_nHeldSignals);
    }
    // The next handler, in the end the system's own, ends the process.
    return FALSE;
}

long CConsoleSignals::HeldSignals() {
    return ::InterlockedCompareExchange(&g_nHeldSignals, 0, 0);
}
