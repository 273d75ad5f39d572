// How the Windows clock pauses: never less than the time asked, by the
// performance counter. Sleep may end up to a tick early, and a timer may end
// early or late where the system coarsens it; whatever a wait did, the pause
// waits again for what is left until the counter says the whole time has
// passed.
#pragma once

#include <cstdint>

// The time source and the wait of a pause; tests put a fake in their place.
class CWaitTimer {
public:
    virtual ~CWaitTimer() = default;
    // Nanoseconds by the performance counter.
    virtual std::int64_t NowNs() = 0;
    // Blocks for about nNs (above 0); may end before or after that.
    virtual void Wait(std::int64_t nNs) = 0;
};

// Returns once nDurationNs have passed on the timer since the call; at once
// for 0.
void PauseAtLeast(CWaitTimer& timer, std::int64_t nDurationNs);

// Whole milliseconds for Sleep that cover nNs (above 0): rounded up, at
// least 1 (Sleep(0) only gives up the time slice) and below INFINITE.
std::uint32_t SleepMsCovering(std::int64_t nNs);
// SetWaitableTimer's due time that covers nNs (above 0) from now: relative,
// so negative, in 100 ns units, rounded up.
std::int64_t RelativeDueTime(std::int64_t nNs);
