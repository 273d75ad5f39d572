// The real clock on Linux.
#pragma once

#include "platform/clock.h"

class CPosixClock : public CClock {
public:
    // Sets the thread's timer slack to 1 ns: the kernel otherwise lets each
    // pause run up to 50 us long, which adds up over the block pauses (the
    // counterpart of timeBeginPeriod on Windows).
    CPosixClock();
    // nanosleep, resumed after a signal so the pause is never cut short.
    void Pause(std::uint32_t nMilliseconds) override;
    // CLOCK_MONOTONIC: unaffected by changes of the wall-clock time.
    std::uint64_t NowMs() override;
    // localtime_r of the current time.
    LOCAL_TIME LocalTime() override;
};
