// The real clock on Linux.
#pragma once

#include "platform/clock.h"

class CPosixClock : public CClock {
public:
    // nanosleep, resumed after a signal so the pause is never cut short.
    void Pause(std::uint32_t nMilliseconds) override;
    // CLOCK_MONOTONIC: unaffected by changes of the wall-clock time.
    std::uint64_t NowMs() override;
    // localtime_r of the current time.
    LOCAL_TIME LocalTime() override;
};
