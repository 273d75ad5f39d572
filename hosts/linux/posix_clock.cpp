#include "hosts/linux/posix_clock.h"

#include <ctime>

#include <sys/prctl.h>

namespace {
constexpr std::int64_t NS_PER_MS = 1000000;
constexpr std::int64_t NS_PER_S = 1000000000;
} // namespace

CPosixClock::CPosixClock() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void CPosixClock::Pause(std::uint32_t nMilliseconds) {
    m_pause.Pause(static_cast<std::int64_t>(nMilliseconds) * NS_PER_MS);
}

std::int64_t CPosixClock::CMonotonicTimer::NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

void CPosixClock::CMonotonicTimer::SleepUntil(std::int64_t nWakeNs) {
    timespec wake{};
    wake.tv_sec = static_cast<time_t>(nWakeNs / NS_PER_S);
    wake.tv_nsec = static_cast<long>(nWakeNs % NS_PER_S);
    // EINTR: the pause reads the clock and sleeps on to the same time.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
}

std::uint64_t CPosixClock::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

LOCAL_TIME CPosixClock::LocalTime() {
    const time_t now = time(nullptr);
    tm local{};
    LOCAL_TIME result{1970, 1, 1, 0, 0, 0};
    if (localtime_r(&now, &local) == nullptr) {
        return result;
    }
    result.nYear = local.tm_year + 1900;
    result.nMonth = local.tm_mon + 1;
    result.nDay = local.tm_mday;
    result.nHour = local.tm_hour;
    result.nMinute = local.tm_min;
    // A leap second reads as 60; the log's field holds 0..59.
    result.nSecond = local.tm_sec > 59 ? 59 : local.tm_sec;
    return result;
}
