// The real clock on Linux.
#pragma once

#include "hosts/linux/exact_pause.h"
#include "platform/clock.h"

class CPosixClock : public CClock {
public:
    // Sets the thread's timer slack to 1 ns: the kernel otherwise lets each
    // sleep run up to 50 us long (the counterpart of timeBeginPeriod on
    // Windows).
    CPosixClock();
    // Never less than nMilliseconds on CLOCK_MONOTONIC, a signal included,
    // and as little more as the kernel's wake-up allows (exact_pause.h).
    void Pause(std::uint32_t nMilliseconds) override;
    // CLOCK_MONOTONIC: unaffected by changes of the wall-clock time.
    std::uint64_t NowMs() override;
    // localtime_r of the current time.
    LOCAL_TIME LocalTime() override;

private:
    // clock_nanosleep to an absolute time on CLOCK_MONOTONIC.
    class CMonotonicTimer : public CSleepTimer {
    public:
        std::int64_t NowNs() override;
        void SleepUntil(std::int64_t nWakeNs) override;
    };

    CMonotonicTimer m_timer;
    CExactPause m_pause{m_timer};
};
