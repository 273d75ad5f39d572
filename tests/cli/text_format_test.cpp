// The number formats of the messages and the single-byte form of the log.
#include <gtest/gtest.h>

#include <climits>

#include "cli/text_format.h"

namespace {

TEST(TextFormatTest, DecimalCoversTheWholeIntRange) {
    EXPECT_EQ(FormatDecimal(0), L"0");
    EXPECT_EQ(FormatDecimal(-123), L"-123");
    EXPECT_EQ(FormatDecimal(INT_MAX), L"2147483647");
    EXPECT_EQ(FormatDecimal(INT_MIN), L"-2147483648");
}

TEST(TextFormatTest, NarrowingKeepsLatin1AndMarksTheRest) {
    EXPECT_EQ(NarrowText(L"run\u00e9\u20ac.log\n"), std::string("run\xe9?.log\n"));
}

TEST(TextFormatTest, PrefixComparisonIgnoresAsciiCaseOnly) {
    EXPECT_EQ(CompareNoCaseN(L"/LoGfile", L"/log", 4), 0);
    EXPECT_EQ(CompareNoCaseN(L"/S", L"/s", 2), 0);
    EXPECT_NE(CompareNoCaseN(L"/", L"/s", 2), 0);
    EXPECT_NE(CompareNoCaseN(L"/\u00c9", L"/\u00e9", 2), 0);
    EXPECT_LT(CompareNoCaseN(L"/lo", L"/log", 4), 0);
}

} // namespace
