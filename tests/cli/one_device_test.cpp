// Two devices whose interfaces are listed interleaved, laid out with the
// simulator's own options: the update interface that is selected decides
// the device, and its identity, the verdict, the log and every report sent
// are that device's alone.
#include <algorithm>

#include "cli_fixture.h"
#include "device/report.h"
#include "hosts/sim/sim_options.h"
#include "hosts/sim/sim_orvik2.h"

namespace {

struct LAYOUT_ROW {
    const char* pszScenario;
    std::vector<std::wstring> simArgs;
    std::string strConsole; // after "Downloading via command line\n"
    std::string strLog;
    int nStatus;
    int nUpdated;    // device index that got the image; -1 for none
    int nIdentified; // device index that alone received a report
};

const std::string UPDATED = "Download starting .........Device resetting... \n"
                            "Do NOT disconnect device until download complete!\n"
                            "FW update successful\n";

const LAYOUT_ROW g_rows[] = {
    {.pszScenario = "Orvik2-B at 2.04 split, Orvik2-A at 1.00, then B's update interface",
     .simArgs = {L"--sim-device=B:0204:split", L"--sim-device=A:0100", L"--sim-interface=1:00"},
     .strConsole = "Orvik2 Version not compatable\n",
     .strLog = "Orvik2 Version not compatable",
     .nStatus = 1,
     .nUpdated = -1,
     .nIdentified = 1},
    {.pszScenario = "Orvik2-B at 2.04 split, Orvik2-A at 2.03, then B's update interface",
     .simArgs = {L"--sim-device=B:0204:split", L"--sim-device=A:0203", L"--sim-interface=1:00"},
     .strConsole = UPDATED,
     .strLog = "Orvik2-A firmware updated from  2.03 to  2.05",
     .nStatus = 0,
     .nUpdated = 1,
     .nIdentified = 1},
    {.pszScenario = "Orvik2-A at 2.03 split, another vendor, then A's update interface",
     .simArgs = {L"--sim-device=A:0203:split", L"--sim-device=other", L"--sim-interface=1:00"},
     .strConsole = UPDATED,
     .strLog = "Orvik2-A firmware updated from  2.03 to  2.05",
     .nStatus = 0,
     .nUpdated = 0,
     .nIdentified = 0},
    {.pszScenario = "Orvik2-A at 2.05 split, Orvik2-B at 2.04 split, B's then A's update interface",
     .simArgs = {L"--sim-device=A:0205:split", L"--sim-device=B:0204:split",
                 L"--sim-interface=2:00", L"--sim-interface=1:00"},
     .strConsole = UPDATED,
     .strLog = "Orvik2-B firmware updated from  2.04 to  2.05",
     .nStatus = 0,
     .nUpdated = 1,
     .nIdentified = 1},
};

void PrintTo(const LAYOUT_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class OneDeviceTest : public CCliTest, public ::testing::WithParamInterface<LAYOUT_ROW> {
protected:
    void Attach(const std::vector<std::wstring>& simArgs) {
        std::vector<const wchar_t*> argv = {L"orvik-update-sim"};
        for (const std::wstring& strArg : simArgs) {
            argv.push_back(strArg.c_str());
        }
        SIM_OPTIONS options;
        std::wstring strError;
        ASSERT_TRUE(
            ParseSimOptions(static_cast<int>(argv.size()), argv.data(), &options, &strError))
            << std::string(strError.begin(), strError.end());
        AttachSimDevices(options, m_bus);
    }
};

TEST_P(OneDeviceTest, OnlyTheSelectedDeviceIsSpokenTo) {
    const LAYOUT_ROW& row = GetParam();
    Attach(row.simArgs);
    std::vector<std::uint16_t> versionsBefore;
    for (int nDevice = 0; nDevice < m_bus.DeviceCount(); ++nDevice) {
        versionsBefore.push_back(m_bus.Device(nDevice).Version());
    }

    const std::wstring strLog = PathOf("update.log");
    EXPECT_EQ(Run({L"/s", L"/log", strLog}), row.nStatus);
    EXPECT_EQ(Console(), "Downloading via command line\n" + row.strConsole);
    const std::string strEntry = ReadFile(strLog);
    EXPECT_TRUE(strEntry.ends_with(" : " + row.strLog + "\r\n")) << strEntry;
    EXPECT_EQ(std::count(strEntry.begin(), strEntry.end(), '\n'), 1) << strEntry;

    bool bIdentified = false;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        EXPECT_EQ(call.nDevice, row.nIdentified) << "a report reached another device";
        if (call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_IDENTIFY) {
            bIdentified = true;
        } else if (call.bSet && row.nUpdated < 0) {
            ADD_FAILURE() << "a device that may not be updated got command "
                          << int{call.buffer[REPORT_CMD_BYTE]};
        }
    }
    EXPECT_TRUE(bIdentified);
    // The updated device holds the new image; every other one is as it was.
    for (int nDevice = 0; nDevice < m_bus.DeviceCount(); ++nDevice) {
        if (nDevice == row.nUpdated) {
            EXPECT_TRUE(m_bus.Orvik2(nDevice).HasValidImage());
            EXPECT_EQ(m_bus.Device(nDevice).Version(), 0x0205);
        } else {
            EXPECT_EQ(m_bus.Device(nDevice).Version(), versionsBefore[nDevice])
                << "device " << nDevice;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Interleaved, OneDeviceTest, ::testing::ValuesIn(g_rows),
                         [](const ::testing::TestParamInfo<LAYOUT_ROW>& info) {
                             return ScenarioName(info.param.pszScenario);
                         });

} // namespace
