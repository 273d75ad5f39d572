// The clock seam: the only way the core pauses or reads the time.
// Real on the shipped programs (a waitable timer or Sleep on Windows,
// clock_nanosleep on Linux), virtual in tests, where a pause advances the
// clock at once. Every call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct LOCAL_TIME {
    int nYear;   // e.g. 2016
    int nMonth;  // 1..12
    int nDay;    // 1..31
    int nHour;   // 0..23
    int nMinute; // 0..59
    int nSecond; // 0..59
};

class CClock {
public:
    virtual ~CClock() = default;
    // Blocks the calling thread until nMilliseconds have passed on a
    // monotonic clock, never less, signals and coarse system timers
    // included, and returns as soon after that as the host allows (virtual:
    // returns at once, the clock advanced by that much).
    virtual void Pause(std::uint32_t nMilliseconds) = 0;
    // Milliseconds on a monotonic clock since an arbitrary origin.
    virtual std::uint64_t NowMs() = 0;
    // The local date and time now. Each call is a new reading.
    virtual LOCAL_TIME LocalTime() = 0;

    // The threads that pause on this clock at once. The one that made the
    // clock takes part from the start; a thread started to work beside it is
    // added before it starts, begins with BeginPausingThread (nPlace: its
    // place among the threads started together, from 0) and is removed once
    // it is done, and one that only waits for others removes itself while it
    // waits. A real clock ignores them; a virtual one moves on only while
    // every thread taking part is in Pause, to the earliest time one of them
    // wakes at, so threads keep the times they would keep running truly at
    // once, and lets them run one at a time in an order of its own.
    virtual void AddPausingThread() {}
    virtual void BeginPausingThread(std::size_t nPlace) { (void)nPlace; }
    virtual void RemovePausingThread() {}
};
