// The virtual clock's local time, and the UTF-8 conversion of the
// simulator's messages and trace file name.
#include <gtest/gtest.h>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_text.h"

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

TEST(SimText, ConvertsUtf8AndReplacesWhatIsMalformed) {
    struct CASE {
        std::string strUtf8;
        std::wstring strWide;
    };
    const CASE cases[] = {
        {"/log", L"/log"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe2\x82\xac", L"\u20ac"},
        {"\xf0\x9f\x98\x80", L"\U0001F600"},
        {"a\xc3", L"a\ufffd"},       // cut short
        {"\xc0\xaf", L"\ufffd"},     // overlong
        {"\xed\xa0\x80", L"\ufffd"}, // a surrogate
        {"\xff"
         "b",
         L"\ufffd"
         "b"},                              // never a lead byte
        {"\xe2\x28\xa1", L"\ufffd(\ufffd"}, // a bad continuation ends the sequence
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.strUtf8);
        EXPECT_EQ(SimUtf8ToWide(c.strUtf8), c.strWide);
    }
    for (const std::wstring str : {L"", L"caf\u00e9", L"\u20ac", L"\U0001F600"}) {
        EXPECT_EQ(SimUtf8ToWide(SimWideToUtf8(str)), str);
    }
}

} // namespace
