// The virtual clock's local time.
#include <gtest/gtest.h>

#include "hosts/sim/sim_bus.h"

namespace {

TEST(VirtualClock, PausesAdvanceItAndTheLocalTimeFollows) {
    struct CASE {
        LOCAL_TIME start;
        std::uint64_t nAdvanceMs;
        LOCAL_TIME expected;
    };
    const CASE cases[] = {
        {{2016, 7, 4, 9, 5, 3}, 0, {2016, 7, 4, 9, 5, 3}},
        {{2016, 7, 4, 9, 5, 3}, 999, {2016, 7, 4, 9, 5, 3}},
        {{2016, 7, 4, 9, 5, 3}, 1000, {2016, 7, 4, 9, 5, 4}},
        {{2016, 12, 31, 23, 59, 59}, 1500, {2017, 1, 1, 0, 0, 0}},
        {{2016, 2, 28, 12, 0, 0}, 86'400'000, {2016, 2, 29, 12, 0, 0}},
        {{2100, 2, 28, 12, 0, 0}, 86'400'000, {2100, 3, 1, 12, 0, 0}},
        {{1999, 12, 31, 23, 0, 0}, 3'600'000, {2000, 1, 1, 0, 0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.nAdvanceMs);
        CVirtualClock clock;
        clock.SetLocalStart(c.start);
        clock.Pause(static_cast<std::uint32_t>(c.nAdvanceMs / 2));
        clock.Advance(c.nAdvanceMs - c.nAdvanceMs / 2);
        EXPECT_EQ(clock.NowMs(), c.nAdvanceMs);
        const LOCAL_TIME now = clock.LocalTime();
        EXPECT_EQ(now.nYear, c.expected.nYear);
        EXPECT_EQ(now.nMonth, c.expected.nMonth);
        EXPECT_EQ(now.nDay, c.expected.nDay);
        EXPECT_EQ(now.nHour, c.expected.nHour);
        EXPECT_EQ(now.nMinute, c.expected.nMinute);
        EXPECT_EQ(now.nSecond, c.expected.nSecond);
    }
}

} // namespace
