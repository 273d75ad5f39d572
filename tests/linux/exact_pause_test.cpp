// The Linux clock's pause against a fake time source: never before its end,
// whatever the sleeps do, and a margin that follows the host's lateness and
// stays within its bounds. Nothing here sleeps: the fake's time moves only
// when it is read or slept on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "hosts/linux/exact_pause.h"

namespace {

constexpr std::int64_t US = 1000;
constexpr std::int64_t MS = 1000 * US;
// What one reading of the clock costs.
constexpr std::int64_t READ_NS = 50;

// The time a sleep returns at, given when it began, the wake time asked and
// how many sleeps came before it. Times before the start are taken as the
// start: a sleep cannot move the clock back.
using WAKE_RULE =
    std::function<std::int64_t(std::int64_t nStartNs, std::int64_t nWakeNs, int nSleep)>;

class CFakeSleepTimer : public CSleepTimer {
public:
    explicit CFakeSleepTimer(WAKE_RULE rule) : m_rule(std::move(rule)) {}

    std::int64_t NowNs() override {
        m_nNowNs += READ_NS;
        if (m_onRead) {
            // Taken out first: what it does may read the clock itself.
            const std::function<void()> onRead = std::move(m_onRead);
            m_onRead = nullptr;
            onRead();
        }
        return m_nNowNs;
    }
    void SleepUntil(std::int64_t nWakeNs) override {
        m_wakesAsked.push_back(nWakeNs);
        m_nNowNs = std::max(m_nNowNs, m_rule(m_nNowNs, nWakeNs, m_nSleeps));
        m_nLastWakeNs = m_nNowNs;
        ++m_nSleeps;
    }

    std::int64_t Peek() const { return m_nNowNs; }
    std::int64_t LastWakeNs() const { return m_nLastWakeNs; }
    int Sleeps() const { return m_nSleeps; }
    const std::vector<std::int64_t>& WakesAsked() const { return m_wakesAsked; }
    // Runs once, at the next reading of the clock.
    void OnNextRead(std::function<void()> onRead) { m_onRead = std::move(onRead); }

private:
    WAKE_RULE m_rule;
    std::function<void()> m_onRead;
    std::vector<std::int64_t> m_wakesAsked;
    std::int64_t m_nNowNs = 1000 * MS;
    std::int64_t m_nLastWakeNs = 0;
    int m_nSleeps = 0;
};

// One pause as the fake saw it.
struct PAUSE_SEEN {
    std::int64_t nLateNs;   // after the end asked for; below 0 is a fault
    std::int64_t nSpinNs;   // from the last wake to the return (0 without a sleep)
    std::int64_t nMarginNs; // after the pause
};

PAUSE_SEEN PauseOnce(CExactPause& pause, CFakeSleepTimer& timer, std::int64_t nDurationNs) {
    const int nSleepsBefore = timer.Sleeps();
    const std::int64_t nCallNs = timer.Peek();
    pause.Pause(nDurationNs);
    const std::int64_t nReturnNs = timer.Peek();
    const std::int64_t nSpinNs =
        timer.Sleeps() == nSleepsBefore ? 0 : nReturnNs - timer.LastWakeNs();
    return {nReturnNs - (nCallNs + nDurationNs), nSpinNs, pause.MarginNs()};
}

// A wake nLateNs after the time asked.
WAKE_RULE LateBy(std::int64_t nLateNs) {
    return [nLateNs](std::int64_t, std::int64_t nWakeNs, int) { return nWakeNs + nLateNs; };
}

struct SCENARIO {
    const char* pszName;
    WAKE_RULE rule;
    // The margin once it has settled (after the first 300 pauses of 10 ms).
    std::int64_t nMinMarginNs;
    std::int64_t nMaxMarginNs;
    // Of those settled pauses: the share that may end more than 1 us late,
    // and the longest the wait on the clock after the wake may be on average.
    double dMaxLateShare;
    std::int64_t nMaxMeanSpinNs;
};

TEST(ExactPause, NeverEndsEarlyAndTheMarginFollowsTheHost) {
    std::mt19937 random(18);
    auto Jitter = [&random](std::int64_t nLowNs, std::int64_t nHighNs) {
        return std::uniform_int_distribution<std::int64_t>(nLowNs, nHighNs)(random);
    };
    const SCENARIO scenarios[] = {
        {"every wake on time: the margin shrinks to nothing", LateBy(0), 0, 2 * US, 0.0, 2 * US},
        {"every wake 150 us late: the margin is that lateness", LateBy(150 * US), 150 * US,
         152 * US, 0.0, 2 * US},
        {"wakes 60 to 260 us late: most wakes before the end, a short wait after",
         [&](std::int64_t, std::int64_t nWakeNs, int) {
             return nWakeNs + Jitter(60 * US, 260 * US);
         },
         140 * US, 300 * US, 0.3, 120 * US},
        {"every 20th wake held back 50 ms, the rest 100 us late: one late wake does not widen "
         "the margin for long",
         [](std::int64_t, std::int64_t nWakeNs, int nSleep) {
             return nWakeNs + (nSleep % 20 == 19 ? 50 * MS : 100 * US);
         },
         100 * US, 113 * US, 0.06, 20 * US},
        {"a host that wakes 5 ms late: the margin stops at its bound", LateBy(5 * MS),
         CExactPause::MAX_MARGIN_NS, CExactPause::MAX_MARGIN_NS, 1.0, 2 * US},
        {"signals cut every sleep short halfway: each sleeps on to the same time",
         [](std::int64_t nStartNs, std::int64_t nWakeNs, int nSleep) {
             return nSleep % 2 == 0 ? (nStartNs + nWakeNs) / 2 : nWakeNs + 80 * US;
         },
         80 * US, 82 * US, 0.0, 2 * US},
        {"a signal ends the first sleep at once, before any time passes",
         [](std::int64_t nStartNs, std::int64_t nWakeNs, int nSleep) {
             return nSleep % 2 == 0 ? nStartNs : nWakeNs + 80 * US;
         },
         80 * US, 82 * US, 0.0, 2 * US},
    };
    for (const SCENARIO& scenario : scenarios) {
        SCOPED_TRACE(scenario.pszName);
        CFakeSleepTimer timer(scenario.rule);
        CExactPause pause(timer);
        std::int64_t nSpinNs = 0;
        int nLate = 0;
        const int nWarmUp = 300;
        const int nSettled = 400;
        for (int i = 0; i < nWarmUp + nSettled; ++i) {
            const PAUSE_SEEN seen = PauseOnce(pause, timer, 10 * MS);
            ASSERT_GE(seen.nLateNs, 0) << "pause " << i << " ended early";
            ASSERT_GE(seen.nMarginNs, 0);
            ASSERT_LE(seen.nMarginNs, CExactPause::MAX_MARGIN_NS);
            if (i < nWarmUp) {
                continue;
            }
            EXPECT_GE(seen.nMarginNs, scenario.nMinMarginNs) << "pause " << i;
            EXPECT_LE(seen.nMarginNs, scenario.nMaxMarginNs) << "pause " << i;
            nSpinNs += seen.nSpinNs;
            nLate += seen.nLateNs > 1 * US ? 1 : 0;
        }
        EXPECT_LE(static_cast<double>(nLate) / nSettled, scenario.dMaxLateShare);
        EXPECT_LE(nSpinNs / nSettled, scenario.nMaxMeanSpinNs);
    }
}

TEST(ExactPause, AShortPauseWaitsOnTheClockAlone) {
    CFakeSleepTimer timer(LateBy(0));
    CExactPause pause(timer);
    const PAUSE_SEEN zero = PauseOnce(pause, timer, 0);
    EXPECT_GE(zero.nLateNs, 0);
    EXPECT_LE(zero.nLateNs, READ_NS);
    // Shorter than the first margin: no sleep would end before its end.
    const PAUSE_SEEN shorter = PauseOnce(pause, timer, CExactPause::INITIAL_MARGIN_NS / 2);
    EXPECT_GE(shorter.nLateNs, 0);
    EXPECT_LE(shorter.nLateNs, READ_NS);
    EXPECT_EQ(timer.Sleeps(), 0);
    EXPECT_EQ(pause.MarginNs(), CExactPause::INITIAL_MARGIN_NS);
}

// A pause that begins while another is under way (another device's thread)
// sleeps once, to its end, and never waits on the clock; the one under way
// keeps its margin, and a pause alone afterwards has it again.
TEST(ExactPause, APauseBesideAnotherSleepsToItsEnd) {
    CFakeSleepTimer timer(LateBy(0));
    CExactPause pause(timer);
    const std::int64_t nFirstEndNs = timer.Peek() + 10 * MS + READ_NS;
    std::int64_t nSecondEndNs = 0;
    std::vector<std::int64_t> secondWakes;
    std::int64_t nSecondReturnNs = 0;
    // The first pause reads the clock as it begins and again after its wake,
    // where the second begins.
    timer.OnNextRead([&] {
        timer.OnNextRead([&] {
            const std::size_t nWakesBefore = timer.WakesAsked().size();
            nSecondEndNs = timer.Peek() + 5 * MS + READ_NS;
            pause.Pause(5 * MS);
            nSecondReturnNs = timer.Peek();
            secondWakes.assign(timer.WakesAsked().begin() + nWakesBefore, timer.WakesAsked().end());
        });
    });
    pause.Pause(10 * MS);
    EXPECT_GE(timer.Peek(), nFirstEndNs);
    ASSERT_EQ(timer.WakesAsked().size(), 2U);
    EXPECT_EQ(timer.WakesAsked()[0], nFirstEndNs - CExactPause::INITIAL_MARGIN_NS)
        << "the first pause sleeps to its margin";

    ASSERT_EQ(secondWakes.size(), 1U);
    EXPECT_EQ(secondWakes[0], nSecondEndNs) << "the second sleeps to its end";
    EXPECT_GE(nSecondReturnNs, nSecondEndNs);
    EXPECT_LE(nSecondReturnNs, nSecondEndNs + READ_NS) << "no wait on the clock after the end";

    // Alone again: a sleep to the margin, then the wait on the clock.
    const std::int64_t nMarginNs = pause.MarginNs();
    const std::int64_t nThirdEndNs = timer.Peek() + 10 * MS + READ_NS;
    const PAUSE_SEEN third = PauseOnce(pause, timer, 10 * MS);
    EXPECT_GE(third.nLateNs, 0);
    ASSERT_EQ(timer.WakesAsked().size(), 3U);
    EXPECT_EQ(timer.WakesAsked()[2], nThirdEndNs - nMarginNs);
    EXPECT_GT(third.nSpinNs, 0);
}

TEST(ExactPause, RandomSleepsNeverEndAPauseEarly) {
    std::mt19937 random(2026);
    // Anything between returning at once and waking 30 ms late.
    CFakeSleepTimer timer([&random](std::int64_t nStartNs, std::int64_t nWakeNs, int) {
        std::uniform_int_distribution<std::int64_t> offset(nStartNs - nWakeNs, 30 * MS);
        return nWakeNs + offset(random);
    });
    CExactPause pause(timer);
    std::uniform_int_distribution<std::int64_t> duration(0, 2500 * MS);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t nDurationNs = i % 3 == 0 ? duration(random) : 10 * MS;
        const PAUSE_SEEN seen = PauseOnce(pause, timer, nDurationNs);
        ASSERT_GE(seen.nLateNs, 0) << "pause " << i << " of " << nDurationNs << " ns";
        ASSERT_GE(seen.nMarginNs, 0);
        ASSERT_LE(seen.nMarginNs, CExactPause::MAX_MARGIN_NS);
    }
}

} // namespace
