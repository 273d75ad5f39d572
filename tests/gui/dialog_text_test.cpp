#include <gtest/gtest.h>

#include "gui/dialog_text.h"

namespace {

TEST(DialogText, VersionLineHasBlankPaddedMajorAndTwoDigitMinor) {
    const struct {
        std::uint16_t nVersion;
        const wchar_t* pszLine;
    } cases[] = {
        {0x0205, L"Device Connected - FW Version:  2.05"},
        {0x0204, L"Device Connected - FW Version:  2.04"},
        {0x1234, L"Device Connected - FW Version: 12.34"},
        {0x0A0B, L"Device Connected - FW Version:  A.0B"},
        // The major number's last one-digit value and its first two-digit one.
        {0x0FFF, L"Device Connected - FW Version:  F.FF"},
        {0x1000, L"Device Connected - FW Version: 10.00"},
        {0x0000, L"Device Connected - FW Version:  0.00"},
        {0xFFFF, L"Device Connected - FW Version: FF.FF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatVersionLine(c.nVersion), c.pszLine) << std::hex << c.nVersion;
    }
}

TEST(DialogText, FailureTextShowsTheResultAsSignedDecimal) {
    EXPECT_EQ(FormatFailureText(8), L"Programming failure, Device reports 8 error");
    EXPECT_EQ(FormatFailureText(-16), L"Programming failure, Device reports -16 error");
    EXPECT_EQ(FormatFailureText(-128), L"Programming failure, Device reports -128 error");
}

} // namespace
