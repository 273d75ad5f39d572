// /list on simulated buses: one line per device in the order its update
// interface is listed, each device asked only what it is, nothing logged.
#include "cli_fixture.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "tests/support/other_updater.h"

namespace {

struct LIST_ROW {
    const char* pszScenario;
    std::vector<std::wstring> simArgs;
    std::string strConsole;
    int nStatus;
    std::vector<int> identified; // devices asked, each exactly once
};

const std::string NO_DEVICE = "No Orvik2 device connected\n";

const LIST_ROW g_rows[] = {
    {"each model, another vendor's device and one without a serial",
     {L"--sim-device=A:0205", L"--sim-device=other", L"--sim-device=B:0203",
      L"--sim-device=orvik3:0300", L"--sim-device=A:0100:serial="},
     "1  Orvik2-A  2.05  SIM0001  up to date\n"
     "2  Orvik2-B  2.03  SIM0003  ready to update\n"
     "3  Orvik3  3.00  SIM0004  successor: never updated\n"
     "4  Orvik2-A  1.00  #4  Version not compatable\n",
     0,
     {0, 2, 3, 4}},
    // B's update interface is listed after A's: A comes first, as /s alone
    // would update it.
    {"two devices interleaved",
     {L"--sim-device=B:0204:split", L"--sim-device=A:0200", L"--sim-interface=1:00"},
     "1  Orvik2-A  2.00  SIM0002  ready to update\n"
     "2  Orvik2-B  2.04  SIM0001  ready to update\n",
     0,
     {1, 0}},
    {"a serial that would steer the terminal, and one too long for a USB string",
     {L"--sim-device=A:serial=\x1b[31mX\a",
      L"--sim-device=B:0206:serial=" + std::wstring(300, L'9')},
     "1  Orvik2-A  2.04  \\x1B[31mX\\x07  ready to update\n"
     "2  Orvik2-B  2.06  " +
         std::string(126, '9') + "  Version not compatable\n",
     0,
     {0, 1}},
    // The major number's last one-digit value and its first two-digit one.
    {"versions on either side of a second major digit",
     {L"--sim-device=A:0FFF", L"--sim-device=B:1000"},
     "1  Orvik2-A  F.FF  SIM0001  Version not compatable\n"
     "2  Orvik2-B  10.00  SIM0002  Version not compatable\n",
     0,
     {0, 1}},
    {"nothing attached", {L"--sim-none"}, NO_DEVICE, 1, {}},
    {"another vendor's device only", {L"--sim-device=other"}, NO_DEVICE, 1, {}},
    {"a device whose update interface is not listed", {L"--sim-device=A:split"}, NO_DEVICE, 1, {}},
};

void PrintTo(const LIST_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class ListTest : public CCliTest, public ::testing::WithParamInterface<LIST_ROW> {};

TEST_P(ListTest, ListsEachDeviceAskingOnlyWhatItIs) {
    const LIST_ROW& row = GetParam();
    AttachSim(row.simArgs);
    const std::wstring strLog = PathOf("list.log");

    EXPECT_EQ(Run({L"/list", L"/log", strLog}), row.nStatus);
    EXPECT_EQ(Console(), row.strConsole);
    // The log is opened as ever, and told nothing.
    EXPECT_TRUE(Exists(strLog));
    EXPECT_EQ(ReadFile(strLog), "");
    EXPECT_TRUE(m_dialogs.m_templates.empty());

    // IDENTIFY and its reply, once for each device listed, nothing else.
    std::vector<int> identified;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        if (call.bSet) {
            EXPECT_EQ(call.buffer[REPORT_CMD_BYTE], CMD_IDENTIFY) << "device " << call.nDevice;
            identified.push_back(call.nDevice);
        }
    }
    EXPECT_EQ(identified, row.identified);
    EXPECT_EQ(m_bus.Record().size(), 2 * row.identified.size());
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buses, ListTest, ::testing::ValuesIn(g_rows),
                         [](const ::testing::TestParamInfo<LIST_ROW>& info) {
                             return ScenarioName(info.param.pszScenario);
                         });

using ListLockTest = CCliTest;

// A device that another updater holds is listed from its enumeration and
// sent nothing; one whose lock cannot be had says so, and the list is not
// whole.
TEST_F(ListLockTest, ADeviceThatIsNotHeldIsNotAsked) {
    AttachSim({L"--sim-device=A:0204", L"--sim-device=B:0203"});
    COtherUpdater other;
    ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);
    EXPECT_EQ(Run({L"/list"}), 0);
    EXPECT_EQ(Console(), "1  -  2.04  SIM0001  busy: another update is running\n"
                         "2  Orvik2-B  2.03  SIM0002  ready to update\n");
    std::vector<int> asked;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        asked.push_back(call.nDevice);
    }
    EXPECT_EQ(asked, (std::vector<int>{1, 1}));
    m_runtime.m_events.clear();
    EXPECT_EQ(Run({L"/list", L"/json"}), 0);
    EXPECT_TRUE(Console().starts_with(
        "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": null, "
        "\"version_before\": \"2.04\", \"version_after\": null, \"result\": \"busy\", "
        "\"message\": \"busy: another update is running\"}\n"))
        << Console();
    EXPECT_TRUE(Console().ends_with("\"status\": 0, \"reason\": null, \"notices\": []}\n"))
        << Console();
    other.Unlock();

    m_runtime.m_events.clear();
    m_bus.ClearRecord();
    m_locks.SetUnavailable(L"/dev/hidraw3 is not a device node");
    EXPECT_EQ(Run({L"/list"}), 1);
    EXPECT_EQ(Console(),
              "1  -  2.04  SIM0001  Orvik2 device lock not available: /dev/hidraw3 is not a "
              "device node\n"
              "2  -  2.03  SIM0002  Orvik2 device lock not available: /dev/hidraw3 is not a "
              "device node\n");
    m_runtime.m_events.clear();
    EXPECT_EQ(Run({L"/list", L"/json"}), 1);
    EXPECT_TRUE(Console().starts_with(
        "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": null, "
        "\"version_before\": \"2.04\", \"version_after\": null, \"result\": \"busy\", "
        "\"message\": \"Orvik2 device lock not available: /dev/hidraw3 is not a device "
        "node\"}\n"))
        << Console();
    EXPECT_TRUE(Console().ends_with(
        "{\"schema\": 2, \"summary\": {\"devices\": 2, \"ready_to_update\": 0, "
        "\"up_to_date\": 0, \"not_compatible\": 0, \"successors\": 0}, \"status\": 1, "
        "\"reason\": \"lock_unavailable\", \"notices\": []}\n"))
        << Console();
    EXPECT_TRUE(m_bus.Record().empty());
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
}

using ListJsonTest = CCliTest;

// /list /json (and /json /list): a JSON object per device, then the summary;
// with /s too it still lists, and updates nothing.
TEST_F(ListJsonTest, OneObjectPerDeviceThenTheSummary) {
    AttachSim({L"--sim-device=A:0205", L"--sim-device=B:0203:serial=Q\"\\\u00e9",
               L"--sim-device=orvik3:0300", L"--sim-device=A:0100:serial="});
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"/list", L"/json"}, {L"/JSON", L"/s", L"/LIST"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        m_runtime.m_events.clear();
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(
            Console(),
            "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": \"Orvik2-A\", "
            "\"version_before\": \"2.05\", \"version_after\": null, \"result\": "
            "\"up_to_date\", \"message\": \"up to date\"}\n"
            "{\"schema\": 2, \"position\": 2, \"serial\": \"Q\\\"\\\\\\\\\\u00e9\", \"model\": "
            "\"Orvik2-B\", "
            "\"version_before\": \"2.03\", \"version_after\": null, \"result\": "
            "\"ready_to_update\", \"message\": \"ready to update\"}\n"
            "{\"schema\": 2, \"position\": 3, \"serial\": \"SIM0003\", \"model\": \"Orvik3\", "
            "\"version_before\": \"3.00\", \"version_after\": null, \"result\": "
            "\"successor\", \"message\": \"successor: never updated\"}\n"
            "{\"schema\": 2, \"position\": 4, \"serial\": \"#4\", \"model\": \"Orvik2-A\", "
            "\"version_before\": \"1.00\", \"version_after\": null, \"result\": "
            "\"not_compatible\", \"message\": \"Version not compatable\"}\n"
            "{\"schema\": 2, \"summary\": {\"devices\": 4, \"ready_to_update\": 1, "
            "\"up_to_date\": 1, \"not_compatible\": 1, \"successors\": 1}, \"status\": 0, "
            "\"reason\": null, \"notices\": []}\n");
    }
    EXPECT_EQ(m_bus.Device(1).Version(), 0x0203);

    m_runtime.m_events.clear();
    m_bus.Device(0).Unplug();
    m_bus.Device(1).Unplug();
    m_bus.Device(2).Unplug();
    m_bus.Device(3).Unplug();
    EXPECT_EQ(Run({L"/list", L"/json"}), 1);
    EXPECT_EQ(Console(), "{\"schema\": 2, \"summary\": {\"devices\": 0, \"ready_to_update\": 0, "
                         "\"up_to_date\": 0, \"not_compatible\": 0, \"successors\": 0}, "
                         "\"status\": 1, \"reason\": \"no_device\", \"notices\": "
                         "[\"No Orvik2 device connected\"]}\n");
}

} // namespace
