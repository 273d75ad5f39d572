// The real clock on Windows: pauses that are never short (exact_pause_win32.h)
// on a high-resolution waitable timer, or on Sleep where the system has none,
// the performance counter for NowMs and GetLocalTime for the log.
#pragma once

#include "hosts/win32/win32.h"

#include "platform/clock.h"

class CWin32Clock : public CClock {
public:
    // Looks up, at run time, what not every system has: the high-resolution
    // waitable timer (Windows 10 1803 and later), and the request that the
    // system honour the process's timer period even while its windows are
    // hidden (Windows 11). Readies the process's timer period
    // (timer_period_win32.h), which a transfer holds and which a pause on
    // Sleep holds while it waits.
    CWin32Clock();
    CWin32Clock(const CWin32Clock&) = delete;
    CWin32Clock& operator=(const CWin32Clock&) = delete;

    // Never less than nMilliseconds by the performance counter: the wait is
    // repeated for what is left until the counter says it has all passed.
    // Several threads may pause at the same time.
    void Pause(std::uint32_t nMilliseconds) override;
    std::uint64_t NowMs() override;
    LOCAL_TIME LocalTime() override;

    // What this system gave the clock.
    bool HasHighResolutionTimer() const { return m_pCreateTimer != nullptr; }
    bool HonoursTimerPeriodWhenHidden() const { return m_bPeriodWhenHidden; }

private:
    using CREATE_TIMER_PROC = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

    // Null unless a high-resolution timer could be made with it.
    CREATE_TIMER_PROC m_pCreateTimer = nullptr;
    bool m_bPeriodWhenHidden = false;
    LARGE_INTEGER m_frequency{};
};
