// A version reads the same in both front ends: the dialog's status line and
// the command line's log entry. The device reports a 16-bit version (the HID
// attributes' VersionNumber), so no larger value reaches either.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "cli_fixture.h"
#include "firmware/orvik_defs.h"
#include "gui/dialog_text.h"

namespace {

struct VERSION_CASE {
    std::uint16_t nVersion;
    const char* pszText;
};

void PrintTo(const VERSION_CASE& c, std::ostream* pOut) {
    *pOut << '"' << c.pszText << '"';
}

class VersionTextTest : public CCliTest, public ::testing::WithParamInterface<VERSION_CASE> {};

TEST_P(VersionTextTest, IsTheSameInTheDialogAndInTheLog) {
    const VERSION_CASE& c = GetParam();
    const std::string strText = c.pszText;

    // The dialog, on a device at that version.
    EXPECT_EQ(FormatVersionLine(c.nVersion),
              L"Device Connected - FW Version: " + std::wstring(strText.begin(), strText.end()));

    // The command line, on a device at 2.04 that comes back at it.
    SIM_FAULTS faults;
    faults.nReturnVersion = c.nVersion;
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
    const bool bCurrent = c.nVersion == FW_VERSION_CURRENT;
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), bCurrent ? 0 : 1);
    const std::string strEntry = std::string("L:Orvik2-A firmware ") +
                                 (bCurrent ? "updated from" : "update failed:") + "  2.04 to " +
                                 strText + "\n";
    const std::vector<std::string> transcript = Transcript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), strEntry), transcript.end())
        << strEntry;
}

std::string VersionName(const ::testing::TestParamInfo<VERSION_CASE>& info) {
    char szName[8];
    std::snprintf(szName, sizeof szName, "v%04X", static_cast<unsigned>(info.param.nVersion));
    return szName;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTextTest,
    ::testing::Values(VERSION_CASE{0x0000, " 0.00"}, VERSION_CASE{0x0204, " 2.04"},
                      VERSION_CASE{0x0205, " 2.05"}, VERSION_CASE{0x0A0B, " A.0B"},
                      VERSION_CASE{0x1234, "12.34"}, VERSION_CASE{0xFFFF, "FF.FF"}),
    VersionName);

} // namespace
