#include "hosts/win32/power_win32.h"

#include "hosts/win32/timer_period_win32.h"
#include "hosts/win32/win32.h"

void CWin32Power::KeepSystemAwake(bool bAwake) {
    // ES_CONTINUOUS alone clears the request made for the transfer.
    ::SetThreadExecutionState(bAwake ? ES_CONTINUOUS | ES_SYSTEM_REQUIRED : ES_CONTINUOUS);
    // The clock's hook: the 1 ms timer period is held while a transfer is open.
    ProcessTimerPeriod().SetTransferOpen(bAwake);
}
