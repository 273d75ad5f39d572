// How the Linux clock pauses: never less than the time asked, on the
// monotonic clock, and as little more as the host allows. The kernel wakes a
// sleeper late by a varying amount, so a pause sleeps to an absolute time a
// margin before its end and waits out the rest on the clock. The margin
// follows the lateness this host shows: wide enough that most wakes come
// before the end, narrow enough that the wait on the clock stays short.
#pragma once

#include <atomic>
#include <cstdint>

// The time source and the sleep of a pause; tests put a fake in their place.
class CSleepTimer {
public:
    virtual ~CSleepTimer() = default;
    // Nanoseconds on a monotonic clock.
    virtual std::int64_t NowNs() = 0;
    // Blocks until NowNs() has reached nWakeNs, or less long when a signal
    // cuts the sleep short.
    virtual void SleepUntil(std::int64_t nWakeNs) = 0;
};

class CExactPause {
public:
    // The margin of the first pause, and the widest the margin becomes:
    // every pause waits on the clock for at most that long. A host that
    // wakes a sleeper more than 1 ms late most of the time is too busy for
    // waiting on the clock to help.
    static constexpr std::int64_t INITIAL_MARGIN_NS = 200000;
    static constexpr std::int64_t MAX_MARGIN_NS = 1000000;

    explicit CExactPause(CSleepTimer& timer) : m_timer(timer) {}

    // Returns once nDurationNs have passed on the timer since the call; at
    // once for 0. Several threads may pause at the same time: a pause that
    // begins while another is under way sleeps to its end, without a margin.
    void Pause(std::int64_t nDurationNs);
    // How long before its end the next pause stops sleeping.
    std::int64_t MarginNs() const { return m_nMarginNs.load(std::memory_order_relaxed); }

private:
    // Sleeps until the timer reads nUntilNs or later; returns that reading.
    std::int64_t SleepTo(std::int64_t nUntilNs, std::int64_t nNowNs);
    // Moves the margin after a sleep that was meant to end nMarginNs before
    // the pause's end and ended nLateNs after that.
    void Learn(std::int64_t nLateNs, std::int64_t nMarginNs);

    CSleepTimer& m_timer;
    // Shared by the threads that pause; a lost update only slows the learning.
    std::atomic<std::int64_t> m_nMarginNs{INITIAL_MARGIN_NS};
    // The pauses under way.
    std::atomic<int> m_nPausing{0};
};
