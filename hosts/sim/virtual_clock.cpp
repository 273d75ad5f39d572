// CVirtualClock (declared in sim_bus.h beside the bus it drives): pauses
// that take no real time, and the turns of the threads that pause on it.
#include "hosts/sim/sim_bus.h"

#include <algorithm>

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int* pYear, int* pMonth, int* pDay) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *pYear = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    *pMonth = static_cast<int>(m);
    *pDay = static_cast<int>(d);
}

} // namespace

void CVirtualClock::Pause(std::uint32_t nMilliseconds) {
    std::unique_lock<std::mutex> lock(m_lock);
    WaitTurn(lock, {m_nNowMs + nMilliseconds, true, m_nPauses++});
}

void CVirtualClock::BeginPausingThread(std::size_t nPlace) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The threads of one start reach here in any order; their places say
    // which goes first.
    WaitTurn(lock, {m_nNowMs, false, nPlace});
}

void CVirtualClock::WaitTurn(std::unique_lock<std::mutex>& lock, const WAKE& wake) {
    bool bMayGo = false;
    m_waiting.emplace(wake, &bMayGo);
    LetNextGo();
    m_turnGiven.wait(lock, [&bMayGo] { return bMayGo; });
}

void CVirtualClock::LetNextGo() {
    // The last thread to pause lets the next one due go on, and moves the
    // clock to its time; the others wait until it pauses or ends.
    while (!m_waiting.empty() && m_waiting.size() >= static_cast<std::size_t>(m_nThreads)) {
        const auto itNext = m_waiting.begin();
        m_nNowMs = std::max(m_nNowMs, itNext->first.nWakeMs);
        *itNext->second = true;
        m_waiting.erase(itNext);
        m_turnGiven.notify_all();
    }
}

std::uint64_t CVirtualClock::NowMs() {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_nNowMs;
}

void CVirtualClock::AddPausingThread() {
    const std::lock_guard<std::mutex> lock(m_lock);
    ++m_nThreads;
}

void CVirtualClock::RemovePausingThread() {
    const std::lock_guard<std::mutex> lock(m_lock);
    --m_nThreads;
    // The threads left may all be paused now.
    LetNextGo();
}

LOCAL_TIME CVirtualClock::LocalTime() {
    const std::lock_guard<std::mutex> lock(m_lock);
    const std::int64_t nStart = DaysFromCivil(m_start.nYear, static_cast<unsigned>(m_start.nMonth),
                                              static_cast<unsigned>(m_start.nDay)) *
                                    86400 +
                                m_start.nHour * 3600 + m_start.nMinute * 60 + m_start.nSecond;
    const std::int64_t nNow = nStart + static_cast<std::int64_t>(m_nNowMs / 1000);
    std::int64_t nDays = nNow / 86400;
    std::int64_t nSeconds = nNow % 86400;
    if (nSeconds < 0) {
        nSeconds += 86400;
        --nDays;
    }
    LOCAL_TIME now{};
    CivilFromDays(nDays, &now.nYear, &now.nMonth, &now.nDay);
    now.nHour = static_cast<int>(nSeconds / 3600);
    now.nMinute = static_cast<int>(nSeconds / 60 % 60);
    now.nSecond = static_cast<int>(nSeconds % 60);
    return now;
}

void CVirtualClock::SetLocalStart(const LOCAL_TIME& start) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_start = start;
}

void CVirtualClock::Advance(std::uint64_t nMilliseconds) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_nNowMs += nMilliseconds;
}
