// The real clock on Windows: Sleep for pauses, the performance counter for
// NowMs and GetLocalTime for the log.
#pragma once

#include "hosts/win32/win32.h"

#include "platform/clock.h"

class CWin32Clock : public CClock {
public:
    // Raises the system timer resolution to 1 ms for the life of the clock:
    // at the default 15.6 ms tick a 10 ms pause would last a whole tick.
    CWin32Clock();
    ~CWin32Clock() override;
    CWin32Clock(const CWin32Clock&) = delete;
    CWin32Clock& operator=(const CWin32Clock&) = delete;

    void Pause(std::uint32_t nMilliseconds) override;
    std::uint64_t NowMs() override;
    LOCAL_TIME LocalTime() override;

private:
    using TIME_PERIOD_PROC = UINT(WINAPI*)(UINT);

    HMODULE m_hWinmm = nullptr;
    TIME_PERIOD_PROC m_pEndPeriod = nullptr;
    bool m_bPeriodRaised = false;
    LARGE_INTEGER m_frequency{};
};
