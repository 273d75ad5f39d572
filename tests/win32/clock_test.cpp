// The Windows clock: its pause against a fake counter and fake waits (never
// before its end, whatever the waits do), the conversions to Sleep and timer
// units, the timer period's holders, and what the system under test gives
// the clock. Nothing here sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "hosts/win32/clock_win32.h"
#include "hosts/win32/exact_pause_win32.h"
#include "hosts/win32/system_library.h"
#include "hosts/win32/timer_period_win32.h"
#include "platform/platform_services.h"

namespace {

constexpr std::int64_t US = 1000;
constexpr std::int64_t MS = 1000 * US;
constexpr std::int64_t READ_NS = 100;

// How long a wait lasts, given when it began, the time asked and how many
// waits came before it.
using WAIT_RULE =
    std::function<std::int64_t(std::int64_t nStartNs, std::int64_t nAskedNs, int nWait)>;

class CFakeWaitTimer : public CWaitTimer {
public:
    explicit CFakeWaitTimer(WAIT_RULE rule) : m_rule(std::move(rule)) {}
    std::int64_t NowNs() override {
        m_nNowNs += READ_NS;
        return m_nNowNs;
    }
    void Wait(std::int64_t nNs) override {
        m_asked.push_back(nNs);
        m_nNowNs +=
            std::max<std::int64_t>(0, m_rule(m_nNowNs, nNs, static_cast<int>(m_asked.size()) - 1));
    }
    std::int64_t Peek() const { return m_nNowNs; }
    const std::vector<std::int64_t>& Asked() const { return m_asked; }

private:
    WAIT_RULE m_rule;
    std::int64_t m_nNowNs = 5 * MS + 300 * US; // between two ticks
    std::vector<std::int64_t> m_asked;
};

// Sleep on a system timer of period nTickNs: it wakes on a tick, the
// SleepMsCovering(asked) / tick-th one from its start, so it can end up to a
// tick early (the first tick comes after less than a whole one).
WAIT_RULE SleepOnTicks(std::int64_t nTickNs) {
    return [nTickNs](std::int64_t nStartNs, std::int64_t nAskedNs, int) {
        const std::int64_t nSleepNs = SleepMsCovering(nAskedNs) * MS;
        const std::int64_t nTicks = std::max<std::int64_t>(1, (nSleepNs + nTickNs - 1) / nTickNs);
        const std::int64_t nWakeNs = (nStartNs / nTickNs + nTicks) * nTickNs;
        return nWakeNs - nStartNs;
    };
}

struct PAUSE_CASE {
    const char* pszName;
    WAIT_RULE rule;
    // The most a 10 ms pause may end after its end, and the most waits it
    // may take.
    std::int64_t nMaxLateNs;
    std::size_t nMaxWaits;
};

TEST(Win32Pause, NeverEndsEarlyWhateverTheWaitsDo) {
    const PAUSE_CASE cases[] = {
        {"a timer that ends when asked", [](std::int64_t, std::int64_t n, int) { return n; },
         2 * READ_NS, 1},
        {"a timer that ends 300 us late",
         [](std::int64_t, std::int64_t n, int) { return n + 300 * US; }, 300 * US + 2 * READ_NS, 1},
        {"Sleep at the raised 1 ms period, up to a tick early", SleepOnTicks(1 * MS), 2 * MS, 3},
        {"Sleep at the default 15.6 ms period, which can end a 10 ms Sleep at once",
         SleepOnTicks(15625000), 16 * MS, 3},
        // Many waits, but it ends.
        {"a timer that ends after a sixth of what was asked",
         [](std::int64_t, std::int64_t n, int) { return n / 6; }, 2 * READ_NS, 100},
        {"waits that fail and return at once before the Sleep that replaces them",
         [](std::int64_t, std::int64_t n, int nWait) { return nWait % 3 == 2 ? n : 0; },
         READ_NS * 4, 3},
    };
    for (const PAUSE_CASE& pauseCase : cases) {
        SCOPED_TRACE(pauseCase.pszName);
        CFakeWaitTimer timer(pauseCase.rule);
        for (int i = 0; i < 50; ++i) {
            const std::size_t nWaitsBefore = timer.Asked().size();
            const std::int64_t nCallNs = timer.Peek();
            PauseAtLeast(timer, 10 * MS);
            const std::int64_t nLateNs = timer.Peek() - (nCallNs + 10 * MS);
            ASSERT_GE(nLateNs, 0) << "pause " << i << " ended early";
            EXPECT_LE(nLateNs, pauseCase.nMaxLateNs) << "pause " << i;
            EXPECT_LE(timer.Asked().size() - nWaitsBefore, pauseCase.nMaxWaits) << "pause " << i;
        }
        // Each wait asks for what is left, which is never nothing.
        for (std::int64_t nAskedNs : timer.Asked()) {
            EXPECT_GT(nAskedNs, 0);
            EXPECT_LE(nAskedNs, 10 * MS);
        }
    }
}

TEST(Win32Pause, RandomWaitsNeverEndAPauseEarly) {
    std::mt19937 random(18);
    CFakeWaitTimer timer([&random](std::int64_t, std::int64_t nAskedNs, int) {
        return std::uniform_int_distribution<std::int64_t>(0, nAskedNs + 20 * MS)(random);
    });
    std::uniform_int_distribution<std::int64_t> duration(0, 2500 * MS);
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t nDurationNs = duration(random);
        const std::int64_t nCallNs = timer.Peek();
        PauseAtLeast(timer, nDurationNs);
        ASSERT_GE(timer.Peek(), nCallNs + nDurationNs) << "pause " << i << " of " << nDurationNs;
    }
}

TEST(Win32Pause, AZeroPauseDoesNotWait) {
    CFakeWaitTimer timer([](std::int64_t, std::int64_t n, int) { return n; });
    PauseAtLeast(timer, 0);
    EXPECT_TRUE(timer.Asked().empty());
}

TEST(Win32Pause, WaitsInSleepAndTimerUnitsCoverTheTimeLeft) {
    struct UNITS_CASE {
        std::int64_t nNs;
        std::uint32_t nSleepMs;
        std::int64_t nDueTime;
    };
    const UNITS_CASE cases[] = {
        {1, 1, -1}, // the least of each, never Sleep(0)
        {99, 1, -1},
        {100, 1, -1},
        {101, 1, -2},
        {999999, 1, -10000},
        {1 * MS, 1, -10000},
        {1 * MS + 1, 2, -10001},
        {10 * MS, 10, -100000},
        {2000 * MS, 2000, -20000000},
        {0xFFFFFFFFLL * MS, 0xFFFFFFFE, -0xFFFFFFFFLL * 10000}, // Sleep never gets INFINITE
    };
    for (const UNITS_CASE& unitsCase : cases) {
        SCOPED_TRACE(unitsCase.nNs);
        EXPECT_EQ(SleepMsCovering(unitsCase.nNs), unitsCase.nSleepMs);
        EXPECT_EQ(RelativeDueTime(unitsCase.nNs), unitsCase.nDueTime);
    }
}

// timeBeginPeriod and timeEndPeriod as the holder calls them.
int g_nBegun = 0;
int g_nEnded = 0;
UINT g_nBeginResult = 0;
UINT WINAPI FakeBeginPeriod(UINT nPeriod) {
    EXPECT_EQ(nPeriod, 1u);
    ++g_nBegun;
    return g_nBeginResult;
}
UINT WINAPI FakeEndPeriod(UINT nPeriod) {
    EXPECT_EQ(nPeriod, 1u);
    ++g_nEnded;
    return 0;
}

class TimerPeriod : public ::testing::Test {
protected:
    void SetUp() override {
        g_nBegun = 0;
        g_nEnded = 0;
        g_nBeginResult = 0;
    }
};

TEST_F(TimerPeriod, HeldWhileATransferIsOpenOncePerThread) {
    CTimerPeriod period(FakeBeginPeriod, FakeEndPeriod);
    EXPECT_FALSE(period.IsRaised());
    period.SetTransferOpen(true);
    period.SetTransferOpen(true);
    EXPECT_TRUE(period.IsRaised());
    // A pause on Sleep during the transfer finds the period raised.
    period.BeginHold();
    period.EndHold();
    EXPECT_TRUE(period.IsRaised());
    // Once closed it is closed, however often it was opened, as the
    // system's execution state is.
    period.SetTransferOpen(false);
    EXPECT_FALSE(period.IsRaised());
    period.SetTransferOpen(false);
    EXPECT_EQ(g_nBegun, 1);
    EXPECT_EQ(g_nEnded, 1);
}

TEST_F(TimerPeriod, TransfersOfTwoThreadsHoldItUntilBothEnd) {
    CTimerPeriod period(FakeBeginPeriod, FakeEndPeriod);
    // The other thread opens its transfer, then ends it when told to.
    std::promise<void> opened;
    std::promise<void> endNow;
    std::future<void> isOpen = opened.get_future();
    std::future<void> mayEnd = endNow.get_future();
    std::thread other([&] {
        period.SetTransferOpen(true);
        opened.set_value();
        mayEnd.wait();
        period.SetTransferOpen(false);
    });
    period.SetTransferOpen(true);
    isOpen.wait();
    period.SetTransferOpen(false);
    EXPECT_TRUE(period.IsRaised()) << "the other thread's transfer is still open";
    endNow.set_value();
    other.join();
    EXPECT_FALSE(period.IsRaised());
    EXPECT_EQ(g_nBegun, 1);
    EXPECT_EQ(g_nEnded, 1);
}

TEST_F(TimerPeriod, HeldForTheLengthOfAPauseOnSleep) {
    CTimerPeriod period(FakeBeginPeriod, FakeEndPeriod);
    period.BeginHold();
    period.BeginHold();
    EXPECT_TRUE(period.IsRaised());
    period.EndHold();
    EXPECT_TRUE(period.IsRaised());
    period.EndHold();
    EXPECT_FALSE(period.IsRaised());
    // An end without a beginning is ignored, and does not take the next
    // pause's hold away.
    period.EndHold();
    period.BeginHold();
    EXPECT_TRUE(period.IsRaised());
    period.EndHold();
    EXPECT_EQ(g_nBegun, 2);
    EXPECT_EQ(g_nEnded, 2);
}

TEST_F(TimerPeriod, ARefusedPeriodIsNotEndedAndIsAskedForAgain) {
    CTimerPeriod period(FakeBeginPeriod, FakeEndPeriod);
    g_nBeginResult = 97; // TIMERR_NOCANDO
    period.SetTransferOpen(true);
    EXPECT_FALSE(period.IsRaised());
    period.SetTransferOpen(false);
    EXPECT_EQ(g_nEnded, 0);
    g_nBeginResult = 0;
    period.BeginHold();
    EXPECT_TRUE(period.IsRaised());
    period.EndHold();
    EXPECT_EQ(g_nBegun, 2);
    EXPECT_EQ(g_nEnded, 1);
}

TEST_F(TimerPeriod, EndedWithItsHolderAndNeverRaisedWithoutTheLibrary) {
    {
        CTimerPeriod period(FakeBeginPeriod, FakeEndPeriod);
        period.SetTransferOpen(true);
    }
    EXPECT_EQ(g_nEnded, 1);
    CTimerPeriod none(nullptr, FakeEndPeriod);
    none.SetTransferOpen(true);
    none.BeginHold();
    EXPECT_FALSE(none.IsRaised());
    none.EndHold();
    none.SetTransferOpen(false);
    EXPECT_EQ(g_nBegun, 1);
    EXPECT_EQ(g_nEnded, 1);
}

// The host's own: the power's transfer hook holds the process's period.
TEST(Win32Clock, ATransferHoldsTheProcessTimerPeriod) {
    CPlatformServices services;
    EXPECT_FALSE(ProcessTimerPeriod().IsRaised());
    Power().KeepSystemAwake(true);
    EXPECT_TRUE(ProcessTimerPeriod().IsRaised());
    Power().KeepSystemAwake(false);
    EXPECT_FALSE(ProcessTimerPeriod().IsRaised());
}

// What the system gives the clock, asked directly. Wine 8 makes a timer with
// the high-resolution flag and has SetProcessInformation, but refuses ProcessPowerThrottling with
// ERROR_INVALID_FUNCTION: there the clock pauses on the timer and the opt-out
// is not made.
TEST(Win32Clock, UsesWhatThisSystemHas) {
    CWin32Clock clock;
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(hKernel, nullptr);

    using CREATE_TIMER_PROC = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
    auto pCreateTimer = GetProc<CREATE_TIMER_PROC>(hKernel, "CreateWaitableTimerExW");
    ASSERT_NE(pCreateTimer, nullptr);
    HANDLE hTimer = pCreateTimer(nullptr, nullptr, 0x00000002, TIMER_MODIFY_STATE | SYNCHRONIZE);
    EXPECT_EQ(clock.HasHighResolutionTimer(), hTimer != nullptr);
    if (hTimer != nullptr) {
        ::CloseHandle(hTimer);
    }

    using SET_INFORMATION_PROC = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    auto pSetInformation = GetProc<SET_INFORMATION_PROC>(hKernel, "SetProcessInformation");
    PROCESS_POWER_THROTTLING_STATE state{PROCESS_POWER_THROTTLING_CURRENT_VERSION,
                                         PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION, 0};
    const bool bOptOut =
        pSetInformation != nullptr && pSetInformation(::GetCurrentProcess(), ProcessPowerThrottling,
                                                      &state, sizeof state) != FALSE;
    const DWORD nOptOutError = bOptOut ? 0 : ::GetLastError();
    EXPECT_EQ(clock.HonoursTimerPeriodWhenHidden(), bOptOut);
    std::printf("high-resolution timer: %s; opted out of timer throttling: %s (error %lu)\n",
                clock.HasHighResolutionTimer() ? "yes" : "no", bOptOut ? "yes" : "no",
                static_cast<unsigned long>(nOptOutError));
}

} // namespace
