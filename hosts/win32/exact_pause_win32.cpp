#include "hosts/win32/exact_pause_win32.h"

#include <algorithm>

namespace {
constexpr std::int64_t NS_PER_MS = 1000000;
constexpr std::int64_t NS_PER_DUE_UNIT = 100;
// The longest Sleep that is not INFINITE (0xFFFFFFFF).
constexpr std::int64_t LONGEST_SLEEP_MS = 0xFFFFFFFE;
} // namespace

void PauseAtLeast(CWaitTimer& timer, std::int64_t nDurationNs) {
    std::int64_t nNowNs = timer.NowNs();
    const std::int64_t nEndNs = nNowNs + nDurationNs;
    while (nNowNs < nEndNs) {
        timer.Wait(nEndNs - nNowNs);
        nNowNs = timer.NowNs();
    }
}

std::uint32_t SleepMsCovering(std::int64_t nNs) {
    const std::int64_t nMs = (std::max<std::int64_t>(nNs, 1) + NS_PER_MS - 1) / NS_PER_MS;
    return static_cast<std::uint32_t>(std::min(nMs, LONGEST_SLEEP_MS));
}

std::int64_t RelativeDueTime(std::int64_t nNs) {
    return -((std::max<std::int64_t>(nNs, 1) + NS_PER_DUE_UNIT - 1) / NS_PER_DUE_UNIT);
}
