#include "hosts/win32/interrupted_end.h"

namespace {

// Set once the entry has returned. Made once and kept for the process's
// life: a taking thread may still wait on it as the process ends.
HANDLE RunEndedEvent() {
    static HANDLE s_hEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return s_hEnded;
}

volatile LONG g_nTaken = 0;

} // namespace

void CInterruptedEnd::Prepare() {
    RunEndedEvent();
}

void CInterruptedEnd::Take() {
    ::InterlockedExchange(&g_nTaken, 1);
}

bool CInterruptedEnd::RunEnded() {
    ::SetEvent(RunEndedEvent());
    return ::InterlockedCompareExchange(&g_nTaken, 0, 0) != 0;
}

bool CInterruptedEnd::WaitForRunEnd(DWORD nWaitMs) {
    return ::WaitForSingleObject(RunEndedEvent(), nWaitMs) == WAIT_OBJECT_0;
}

void CInterruptedEnd::EndProcess() {
    ::ExitProcess(1);
}
