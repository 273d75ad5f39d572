#include "hosts/linux/exact_pause.h"

#include <algorithm>

namespace {
// The margin moves by a share of itself, so it learns as fast on a host that
// wakes 20 us late as on one that wakes 500 us late: an eighth wider after a
// wake that came after the pause's end, a thirty-second narrower after one
// that came before it. It settles where about one wake in five comes after
// the end. That weighs a microsecond of lateness about four times a
// microsecond of waiting on the clock, as the goals do: the pauses of an
// update may add 0.3 % to its time, the waits 1 % of CPU. One wake that the
// host held back for long widens the margin by an eighth only.
constexpr std::int64_t WIDEN_SHARE = 8;
constexpr std::int64_t NARROW_SHARE = 32;
// The smallest steps, so that a margin near 0 can move at all.
constexpr std::int64_t WIDEN_MIN_NS = 1000;
constexpr std::int64_t NARROW_MIN_NS = 125;
} // namespace

void CExactPause::Pause(std::int64_t nDurationNs) {
    std::int64_t nNowNs = m_timer.NowNs();
    const std::int64_t nEndNs = nNowNs + nDurationNs;
    // Threads that pause side by side (the devices of a fleet) would each
    // spend their margin waiting on the clock, which multiplies the CPU time
    // for little: a pause that begins while another is under way sleeps
    // straight to its end and keeps the kernel's lateness.
    if (m_nPausing.fetch_add(1, std::memory_order_relaxed) != 0) {
        SleepTo(nEndNs, nNowNs);
        m_nPausing.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const std::int64_t nMarginNs = MarginNs();
    const std::int64_t nWakeNs = nEndNs - nMarginNs;
    if (nWakeNs > nNowNs) {
        nNowNs = SleepTo(nWakeNs, nNowNs);
        Learn(nNowNs - nWakeNs, nMarginNs);
    }
    while (nNowNs < nEndNs) {
        nNowNs = m_timer.NowNs();
    }
    m_nPausing.fetch_sub(1, std::memory_order_relaxed);
}

std::int64_t CExactPause::SleepTo(std::int64_t nUntilNs, std::int64_t nNowNs) {
    // A sleep that a signal cut short goes on to the same time.
    while (nNowNs < nUntilNs) {
        m_timer.SleepUntil(nUntilNs);
        nNowNs = m_timer.NowNs();
    }
    return nNowNs;
}

void CExactPause::Learn(std::int64_t nLateNs, std::int64_t nMarginNs) {
    std::int64_t nNextNs = nMarginNs;
    if (nLateNs > nMarginNs) {
        nNextNs += std::max(WIDEN_MIN_NS, nMarginNs / WIDEN_SHARE);
    } else {
        // Never narrower than this wake needed.
        nNextNs -= std::min(nMarginNs - nLateNs, std::max(NARROW_MIN_NS, nMarginNs / NARROW_SHARE));
    }
    m_nMarginNs.store(std::clamp<std::int64_t>(nNextNs, 0, MAX_MARGIN_NS),
                      std::memory_order_relaxed);
}
