#include "hosts/win32/console_signals.h"

#include "cli/interruption.h"
#include "device/open_transfers.h"
#include "hosts/win32/interrupted_end.h"

void CConsoleSignals::Install() {
    CInterruptedEnd::Prepare();
    ::SetConsoleCtrlHandler(&CConsoleSignals::OnConsoleSignal, TRUE);
}

BOOL WINAPI CConsoleSignals::OnConsoleSignal(DWORD nSignal) {
    if (nSignal != CTRL_C_EVENT && nSignal != CTRL_BREAK_EVENT && nSignal != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    CInterruptedEnd::Take();
    RequestInterruption();
    if (CommandLineRunActive()) {
        // The run ends itself once its transfers have; its entries first.
        CInterruptedEnd::WaitForRunEnd(INFINITE);
    } else {
        // The dialog, or no run yet: nothing to write once none is open.
        OpenTransfers().WaitUntilNoneOpen();
    }
    CInterruptedEnd::EndProcess();
}
