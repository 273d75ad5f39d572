// /s /all and /s /device on simulated buses with virtual time: every device
// on a connection and a thread of its own, each spoken to alone, its events
// as whole lines after its serial, its verdict one log entry; and the one
// device that /device names.
#include <algorithm>
#include <map>
#include <set>

#include "cli/text_format.h"
#include "cli_fixture.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_orvik2.h"

namespace {

const std::vector<std::string> UPDATED_LINES = {"Download starting", "Device resetting...",
                                                "Do NOT disconnect device until download complete!",
                                                "FW update successful"};

const std::string LONE_UPDATE = "Downloading via command line\n"
                                "Download starting .........Device resetting... \n"
                                "Do NOT disconnect device until download complete!\n"
                                "FW update successful\n";

std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> lines;
    std::size_t nStart = 0;
    while (nStart < strText.size()) {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            ADD_FAILURE() << "text after the last line end: " << strText.substr(nStart);
            nEnd = strText.size();
        }
        lines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return lines;
}

// The SET commands each device received, in order (the end of data as 0).
std::map<int, std::vector<std::uint8_t>> CommandsByDevice(const CSimBus& bus) {
    std::map<int, std::vector<std::uint8_t>> commands;
    for (const SIM_FEATURE_CALL& call : bus.Record()) {
        if (call.bSet) {
            const bool bEndOfData =
                call.buffer[REPORT_CMD_BYTE] == CMD_DATA && call.buffer[REPORT_LENGTH_BYTE] == 0;
            commands[call.nDevice].push_back(bEndOfData ? 0 : call.buffer[REPORT_CMD_BYTE]);
        }
    }
    return commands;
}

// IDENTIFY, START, the 187 blocks of the built-in image, end of data, RESET;
// or the first nBlocks blocks of a transfer that stopped there.
std::vector<std::uint8_t> UpdateCommands(int nBlocks = 187, bool bComplete = true) {
    std::vector<std::uint8_t> commands(static_cast<std::size_t>(nBlocks) + 2, CMD_DATA);
    commands[0] = CMD_IDENTIFY;
    commands[1] = CMD_START;
    if (bComplete) {
        commands.push_back(0);
        commands.push_back(CMD_RESET);
    }
    return commands;
}

class FleetTest : public CCliTest {
protected:
    // The lines of the console after the first ("Downloading via command
    // line") that begin with "[strName] ", without it.
    std::vector<std::string> LinesOf(const std::string& strName) const {
        std::vector<std::string> lines;
        const std::string strPrefix = "[" + strName + "] ";
        for (const std::string& strLine : SplitLines(Console())) {
            if (strLine.starts_with(strPrefix)) {
                lines.push_back(strLine.substr(strPrefix.size()));
            }
        }
        return lines;
    }
    // The log's entries without their time stamps, sorted.
    static std::vector<std::string> Entries(const std::wstring& strLog) {
        std::vector<std::string> entries;
        for (std::string strLine : SplitLines(ReadFile(strLog))) {
            EXPECT_TRUE(strLine.ends_with("\r")) << strLine;
            EXPECT_EQ(strLine.substr(17, 3), " : ") << strLine;
            entries.push_back(strLine.substr(20, strLine.size() - 21));
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // The virtual time one Orvik2-A at 2.04 takes to update alone, with /s,
    // on a bus and clock of its own.
    std::uint64_t LoneUpdateMs() {
        CVirtualClock clock;
        CSimBus bus(clock);
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        HOST_SERVICES services = HostServices();
        services.pHid = &bus;
        services.pClock = &clock;
        {
            const CHostServicesScope lone(services);
            EXPECT_EQ(Run({L"/s"}), 0);
        }
        EXPECT_EQ(Console(), LONE_UPDATE);
        m_runtime.m_events.clear();
        return clock.NowMs();
    }
    std::uint64_t StartTimeOf(int nDevice) const {
        for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
            if (call.bSet && call.nDevice == nDevice && call.buffer[REPORT_CMD_BYTE] == CMD_START) {
                return call.nTimeMs;
            }
        }
        ADD_FAILURE() << "no START to device " << nDevice;
        return 0;
    }
};

// Four Orvik2-A at 2.04, the third refusing block 30 with 0x85: all four at
// once, in the time one takes alone; the three others updated, the third
// left unreset; status 1.
TEST_F(FleetTest, FourAtOnceOneRefusingABlock) {
    const std::uint64_t nLoneMs = LoneUpdateMs();
    SIM_FAULTS refuse;
    refuse.nRefuseBlock = 30;
    refuse.byRefuseStatus = 0x85;
    for (int i = 0; i < 4; ++i) {
        m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, i == 2 ? refuse : SIM_FAULTS{});
    }
    const std::wstring strLog = PathOf("fleet.log");

    EXPECT_EQ(Run({L"/s", L"/all", L"/log", strLog}), 1);

    // Whole lines, each after its device's serial and nothing else: no dots.
    const std::vector<std::string> lines = SplitLines(Console());
    ASSERT_EQ(lines.size(), 1u + 3 * 4 + 2);
    EXPECT_EQ(lines[0], "Downloading via command line");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("[SIM000")) << lines[i];
    }
    for (const char* pszName : {"SIM0001", "SIM0002", "SIM0004"}) {
        EXPECT_EQ(LinesOf(pszName), UPDATED_LINES) << pszName;
    }
    EXPECT_EQ(LinesOf("SIM0003"),
              (std::vector<std::string>{"Download starting", "Orvik2 download failure: -123"}));

    EXPECT_EQ(Entries(strLog), (std::vector<std::string>{
                                   "[SIM0001] Orvik2-A firmware updated from  2.04 to  2.05",
                                   "[SIM0002] Orvik2-A firmware updated from  2.04 to  2.05",
                                   "[SIM0003] Orvik2 download failure: -123",
                                   "[SIM0004] Orvik2-A firmware updated from  2.04 to  2.05"}));

    // Each device was spoken to on its own update interface only, and got
    // exactly its own update.
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        EXPECT_EQ(call.nInterface, call.nDevice);
    }
    const auto commands = CommandsByDevice(m_bus);
    for (int nDevice = 0; nDevice < 4; ++nDevice) {
        SCOPED_TRACE(nDevice);
        const bool bRefusing = nDevice == 2;
        EXPECT_EQ(commands.at(nDevice), bRefusing ? UpdateCommands(31, false) : UpdateCommands());
        EXPECT_EQ(m_bus.Orvik2(nDevice).ReceivedReset(), !bRefusing);
        EXPECT_EQ(m_bus.Orvik2(nDevice).HasValidImage(), !bRefusing);
        EXPECT_EQ(m_bus.Device(nDevice).Version(), bRefusing ? 0x0204 : 0x0205);
    }

    // At once: the four STARTs at one virtual time, and the run as long as
    // one device's update alone (one after another it would be nearly four
    // times as long).
    for (int nDevice = 1; nDevice < 4; ++nDevice) {
        EXPECT_EQ(StartTimeOf(nDevice), StartTimeOf(0)) << nDevice;
    }
    EXPECT_EQ(m_clock.NowMs(), nLoneMs);
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
}

struct FLEET_ROW {
    const char* pszScenario;
    std::vector<std::wstring> simArgs;
    int nStatus;
    std::map<std::string, std::string> verdicts; // each device's last line
    std::vector<std::string> entries;            // the log's, sorted
};

const FLEET_ROW g_fleetRows[] = {
    {"a successor beside an Orvik2 leaves the status alone",
     {L"--sim-device=orvik3", L"--sim-device=B:0203"},
     0,
     {{"SIM0001", "Orvik3 device found"}, {"SIM0002", "FW update successful"}},
     {"[SIM0001] Orvik3 device found", "[SIM0002] Orvik2-B firmware updated from  2.03 to  2.05"}},
    {"a successor alone is no Orvik2",
     {L"--sim-device=orvik3"},
     1,
     {{"SIM0001", "Orvik3 device found"}},
     {"[SIM0001] Orvik3 device found"}},
    {"every device up to date",
     {L"--sim-device=A:0205", L"--sim-device=B:0205"},
     0,
     {{"SIM0001", "Orvik2 at latest version"}, {"SIM0002", "Orvik2 at latest version"}},
     {"[SIM0001] Orvik2 at latest version", "[SIM0002] Orvik2 at latest version"}},
    {"a version that cannot be updated",
     {L"--sim-device=A:0205", L"--sim-device=B:01FF"},
     1,
     {{"SIM0001", "Orvik2 at latest version"}, {"SIM0002", "Orvik2 Version not compatable"}},
     {"[SIM0001] Orvik2 at latest version", "[SIM0002] Orvik2 Version not compatable"}},
    {"a device that does not come back",
     {L"--sim-device=A", L"--sim-fault=no-return", L"--sim-device=B:0204:serial=LAB 2"},
     1,
     {{"SIM0001", "Device re-enumeration failure after download"},
      {"LAB 2", "FW update successful"}},
     {"[LAB 2] Orvik2-B firmware updated from  2.04 to  2.05",
      "[SIM0001] Device re-enumeration failure after download"}},
    // B's update interface is listed after A's; each is updated through its
    // own, bound to its own device.
    {"two devices interleaved",
     {L"--sim-device=B:0204:split", L"--sim-device=A:0203", L"--sim-interface=1:00"},
     0,
     {{"SIM0001", "FW update successful"}, {"SIM0002", "FW update successful"}},
     {"[SIM0001] Orvik2-B firmware updated from  2.04 to  2.05",
      "[SIM0002] Orvik2-A firmware updated from  2.03 to  2.05"}},
};

void PrintTo(const FLEET_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class FleetRowTest : public FleetTest, public ::testing::WithParamInterface<FLEET_ROW> {};

TEST_P(FleetRowTest, StatusVerdictsAndLog) {
    const FLEET_ROW& row = GetParam();
    AttachSim(row.simArgs);
    std::vector<bool> mayBeUpdated;
    for (int nDevice = 0; nDevice < m_bus.DeviceCount(); ++nDevice) {
        const std::uint16_t nVersion = m_bus.Device(nDevice).Version();
        mayBeUpdated.push_back(dynamic_cast<CSimOrvik2*>(&m_bus.Device(nDevice)) != nullptr &&
                               nVersion >= 0x0200 && nVersion <= 0x0204);
    }
    const std::wstring strLog = PathOf("fleet.log");
    EXPECT_EQ(Run({L"/log", strLog, L"/all", L"/S"}), row.nStatus);
    for (const auto& [strName, strVerdict] : row.verdicts) {
        const std::vector<std::string> lines = LinesOf(strName);
        ASSERT_FALSE(lines.empty()) << strName;
        EXPECT_EQ(lines.back(), strVerdict) << strName;
    }
    EXPECT_EQ(Entries(strLog), row.entries);
    // Only a device that may be updated is sent more than IDENTIFY; every
    // call reaches an interface of its own device.
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        EXPECT_EQ(m_bus.Interface(call.nInterface).nDevice, call.nDevice);
    }
    for (const auto& [nDevice, commands] : CommandsByDevice(m_bus)) {
        if (!mayBeUpdated[static_cast<std::size_t>(nDevice)]) {
            EXPECT_EQ(commands, std::vector<std::uint8_t>{CMD_IDENTIFY}) << nDevice;
        } else {
            EXPECT_EQ(commands.front(), CMD_IDENTIFY) << nDevice;
            EXPECT_GT(commands.size(), 1u) << nDevice;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Buses, FleetRowTest, ::testing::ValuesIn(g_fleetRows),
                         [](const ::testing::TestParamInfo<FLEET_ROW>& info) {
                             return ScenarioName(info.param.pszScenario);
                         });

// Under virtual time the threads of /all run one at a time, in the clock's
// order: every run of one bus prints the same lines in the same order and
// makes the same calls at the same times, however the system schedules the
// threads.
TEST_F(FleetTest, UnderVirtualTimeEveryRunGoesTheSameWay) {
    std::string strFirstConsole;
    std::vector<SIM_FEATURE_CALL> firstRecord;
    for (int nRun = 0; nRun < 10; ++nRun) {
        SCOPED_TRACE(nRun);
        CVirtualClock clock;
        CSimBus bus(clock);
        SIM_FAULTS refuse;
        refuse.nRefuseBlock = 30;
        refuse.byRefuseStatus = 0x85;
        SIM_FAULTS slow;
        slow.nReturnDelayMs = 2500;
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        bus.AddOrvik2(PRODUCT_ID_B, 0x0203, refuse);
        bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
        bus.AddOrvik2(PRODUCT_ID_B, 0x0204, slow);
        HOST_SERVICES services = HostServices();
        services.pHid = &bus;
        services.pClock = &clock;
        {
            const CHostServicesScope scope(services);
            EXPECT_EQ(Run({L"/s", L"/all"}), 1);
        }
        if (nRun == 0) {
            strFirstConsole = Console();
            firstRecord = bus.Record();
        } else {
            EXPECT_EQ(Console(), strFirstConsole);
            ASSERT_EQ(bus.Record().size(), firstRecord.size());
            for (std::size_t i = 0; i < firstRecord.size(); ++i) {
                const SIM_FEATURE_CALL& call = bus.Record()[i];
                const SIM_FEATURE_CALL& first = firstRecord[i];
                EXPECT_TRUE(call.nTimeMs == first.nTimeMs && call.bSet == first.bSet &&
                            call.nDevice == first.nDevice && call.buffer == first.buffer &&
                            call.bOk == first.bOk && call.nInterface == first.nInterface)
                    << "call " << i;
            }
        }
        m_runtime.m_events.clear();
    }
    // The devices begin together, and go in the order of the list.
    const std::vector<std::string> lines = SplitLines(strFirstConsole);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5),
              (std::vector<std::string>{
                  "[SIM0001] Download starting", "[SIM0002] Download starting",
                  "[SIM0003] Orvik2 at latest version", "[SIM0004] Download starting"}));
}

TEST_F(FleetTest, NoDeviceIsAFailure) {
    m_bus.AddOtherVendor(0x2F2F, 0x0C01, 2);
    const std::wstring strLog = PathOf("fleet.log");
    EXPECT_EQ(Run({L"/s", L"/all", L"/log", strLog}), 1);
    EXPECT_EQ(Console(), "Downloading via command line\nNo Orvik2 device connected\n");
    EXPECT_EQ(Entries(strLog), std::vector<std::string>{"No Orvik2 device connected"});
    EXPECT_TRUE(m_bus.Record().empty());
}

// /json: nothing but one object per device, in the order they are listed,
// and the summary; the log as without it.
TEST_F(FleetTest, JsonHasOneObjectPerDeviceAndTheSummary) {
    AttachSim({L"--sim-device=A", L"--sim-fault=refuse=30:85", L"--sim-device=A:0205",
               L"--sim-device=orvik3:0300", L"--sim-device=A:0204:serial="});
    const std::wstring strLog = PathOf("fleet.log");
    EXPECT_EQ(Run({L"/s", L"/all", L"/json", L"/log", strLog}), 1);
    EXPECT_EQ(Console(),
              "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": \"Orvik2-A\", "
              "\"version_before\": \"2.04\", \"version_after\": \"2.04\", \"result\": "
              "\"block_failed\", \"message\": \"Orvik2 download failure: -123\"}\n"
              "{\"schema\": 2, \"position\": 2, \"serial\": \"SIM0002\", \"model\": \"Orvik2-A\", "
              "\"version_before\": \"2.05\", \"version_after\": \"2.05\", \"result\": "
              "\"up_to_date\", \"message\": \"Orvik2 at latest version\"}\n"
              "{\"schema\": 2, \"position\": 3, \"serial\": \"SIM0003\", \"model\": \"Orvik3\", "
              "\"version_before\": \"3.00\", \"version_after\": \"3.00\", \"result\": "
              "\"successor\", \"message\": \"Orvik3 device found\"}\n"
              "{\"schema\": 2, \"position\": 4, \"serial\": \"#4\", \"model\": \"Orvik2-A\", "
              "\"version_before\": \"2.04\", \"version_after\": \"2.05\", \"result\": "
              "\"updated\", \"message\": \"FW update successful\"}\n"
              "{\"schema\": 2, \"summary\": {\"devices\": 4, \"updated\": 1, \"up_to_date\": 1, "
              "\"not_compatible\": 0, \"successors\": 1, \"failed\": 1}, \"status\": 1, "
              "\"reason\": null, \"notices\": []}\n");
    EXPECT_EQ(Entries(strLog),
              (std::vector<std::string>{"[#4] Orvik2-A firmware updated from  2.04 to  2.05",
                                        "[SIM0001] Orvik2 download failure: -123",
                                        "[SIM0002] Orvik2 at latest version",
                                        "[SIM0003] Orvik3 device found"}));

    m_runtime.m_events.clear();
    for (int nDevice = 0; nDevice < m_bus.DeviceCount(); ++nDevice) {
        m_bus.Device(nDevice).Unplug();
    }
    EXPECT_EQ(Run({L"/s", L"/all", L"/json"}), 1);
    EXPECT_EQ(Console(),
              "{\"schema\": 2, \"summary\": {\"devices\": 0, \"updated\": 0, \"up_to_date\": 0, "
              "\"not_compatible\": 0, \"successors\": 0, \"failed\": 0}, \"status\": 1, "
              "\"reason\": \"no_device\", \"notices\": [\"No Orvik2 device connected\"]}\n");
}

struct DEVICE_ROW {
    const char* pszScenario;
    std::vector<std::wstring> args;
    std::string strConsole;
    int nStatus;
    std::vector<int> spoken; // the devices that received any report
    int nUpdated;            // -1: none
};

const std::string NO_SUCH = "Downloading via command line\nNo Orvik2 device with serial ";

// On an Orvik2-A at 2.04 (SIM0001), an Orvik2-B at 2.03 (SIM0002) and an
// Orvik2-A at 2.04 without a serial (#3).
const DEVICE_ROW g_deviceRows[] = {
    {"the second device by its serial", {L"/s", L"/device", L"SIM0002"}, LONE_UPDATE, 0, {1}, 1},
    {"the same after /device", {L"/device", L"SIM0002", L"/S"}, LONE_UPDATE, 0, {1}, 1},
    {"a device without a serial by its place", {L"/s", L"/device", L"#3"}, LONE_UPDATE, 0, {2}, 2},
    {"an unknown serial", {L"/s", L"/device", L"SIM0004"}, NO_SUCH + "SIM0004\n", 1, {}, -1},
    {"a serial in another case", {L"/s", L"/device", L"sim0002"}, NO_SUCH + "sim0002\n", 1, {}, -1},
    {"no serial after /device: the first device",
     {L"/s", L"/device"},
     "No device serial specified\n" + LONE_UPDATE,
     0,
     {0},
     0},
    {"an option after /device is read as one",
     {L"/device", L"/s"},
     "No device serial specified\n" + LONE_UPDATE,
     0,
     {0},
     0},
    {"without /s the dialog", {L"/device", L"SIM0002"}, "", 0, {}, -1},
    {"with /all, only that device",
     {L"/s", L"/all", L"/device", L"SIM0002"},
     "Downloading via command line\n[SIM0002] Download starting\n[SIM0002] Device resetting...\n"
     "[SIM0002] Do NOT disconnect device until download complete!\n"
     "[SIM0002] FW update successful\n",
     0,
     {1},
     1},
    {"with /all, an unknown serial",
     {L"/s", L"/all", L"/device", L"X"},
     NO_SUCH + "X\n",
     1,
     {},
     -1},
};

void PrintTo(const DEVICE_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class DeviceOptionTest : public FleetTest, public ::testing::WithParamInterface<DEVICE_ROW> {};

TEST_P(DeviceOptionTest, UpdatesOnlyTheNamedDevice) {
    const DEVICE_ROW& row = GetParam();
    AttachSim({L"--sim-device=A", L"--sim-device=B:0203", L"--sim-device=A:serial="});
    EXPECT_EQ(Run(row.args), row.nStatus);
    EXPECT_EQ(Console(), row.strConsole);
    std::vector<int> spoken;
    for (const auto& [nDevice, commands] : CommandsByDevice(m_bus)) {
        spoken.push_back(nDevice);
    }
    EXPECT_EQ(spoken, row.spoken);
    for (int nDevice = 0; nDevice < 3; ++nDevice) {
        EXPECT_EQ(m_bus.Orvik2(nDevice).HasValidImage(), nDevice == row.nUpdated) << nDevice;
    }
}

INSTANTIATE_TEST_SUITE_P(Serials, DeviceOptionTest, ::testing::ValuesIn(g_deviceRows),
                         [](const ::testing::TestParamInfo<DEVICE_ROW>& info) {
                             return ScenarioName(info.param.pszScenario);
                         });

// A serial two devices share picks neither for /s: the refusal is logged,
// then shown, says on stderr what to do, and nothing is sent to any device;
// /all updates both, and #N picks one by its place.
TEST_F(FleetTest, ASharedSerialPicksNoDeviceWithoutAll) {
    AttachSim(
        {L"--sim-device=A:serial=DUP", L"--sim-device=B:0205", L"--sim-device=B:0203:serial=DUP"});
    const std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/s", L"/device", L"DUP", L"/log", strLog}), 1);
    EXPECT_EQ(Transcript(),
              (std::vector<std::string>{"C:Downloading via command line\n",
                                        "L:More than one Orvik2 device with serial DUP\n",
                                        "C:More than one Orvik2 device with serial DUP\n"}));
    EXPECT_EQ(m_runtime.m_errors,
              std::vector<std::wstring>{L"name one by its place (#N, see /list), or use /all\n"});
    EXPECT_TRUE(m_bus.Record().empty());

    m_runtime.m_events.clear();
    m_runtime.m_errors.clear();
    EXPECT_EQ(Run({L"/s", L"/all", L"/device", L"DUP"}), 0);
    EXPECT_EQ(CommandsByDevice(m_bus).count(1), 0u) << "a device of another serial was spoken to";
    EXPECT_TRUE(m_bus.Orvik2(0).HasValidImage());
    EXPECT_TRUE(m_bus.Orvik2(2).HasValidImage());
    EXPECT_EQ(LinesOf("DUP").size(), 2 * UPDATED_LINES.size());
    EXPECT_TRUE(m_runtime.m_errors.empty());
}

// /s alone with several devices attached updates the first, as ever, and
// says so on stderr; stdout is the lone update's.
TEST_F(FleetTest, PlainRunWithSeveralDevicesSaysWhichItUpdates) {
    AttachSim({L"--sim-device=A:serial=LAB 1", L"--sim-device=B"});
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_EQ(Console(), LONE_UPDATE);
    EXPECT_EQ(m_runtime.m_errors,
              std::vector<std::wstring>{L"several Orvik2 devices attached; updating #1 (LAB 1); "
                                        L"choose one with /device, or all with /all\n"});
    EXPECT_TRUE(m_bus.Orvik2(0).HasValidImage());
    EXPECT_FALSE(m_bus.Orvik2(1).HasValidImage());

    // One device: nothing on stderr.
    m_runtime.m_events.clear();
    m_runtime.m_errors.clear();
    m_bus.Device(1).Unplug();
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_TRUE(m_runtime.m_errors.empty());
}

// /s /json on one device: its line and the summary, nothing else on
// stdout; the log as without /json.
TEST_F(FleetTest, OneDeviceRunInJson) {
    AttachSim({L"--sim-device=A:0205", L"--sim-device=B:0203"});
    const std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/s", L"/json", L"/device", L"#2", L"/log", strLog}), 0);
    EXPECT_EQ(Console(),
              "{\"schema\": 2, \"position\": 2, \"serial\": \"SIM0002\", \"model\": \"Orvik2-B\", "
              "\"version_before\": \"2.03\", \"version_after\": \"2.05\", \"result\": \"updated\", "
              "\"message\": \"FW update successful\"}\n"
              "{\"schema\": 2, \"summary\": {\"devices\": 1, \"updated\": 1, \"up_to_date\": 0, "
              "\"not_compatible\": 0, \"successors\": 0, \"failed\": 0}, \"status\": 0, "
              "\"reason\": null, \"notices\": []}\n");
    EXPECT_EQ(Entries(strLog),
              std::vector<std::string>{"Orvik2-B firmware updated from  2.03 to  2.05"});
}

// An unknown serial is a verdict of the run: logged, then shown.
TEST_F(FleetTest, AnUnknownSerialIsLogged) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/s", L"/device", L"NOPE", L"/log", strLog}), 1);
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"C:Downloading via command line\n",
                                                      "L:No Orvik2 device with serial NOPE\n",
                                                      "C:No Orvik2 device with serial NOPE\n"}));
}

// /verbose with two devices failing at the same block, each with an error
// of its own: device 1 leaves after taking block 5 ("not connected"), device
// 2 gives no reply to it (the bus's "parameter is incorrect"). Each line
// names its device and carries that device's error, never the other's; the
// console and the statuses stay as without /verbose.
TEST_F(FleetTest, VerboseLinesCarryTheirOwnDevicesErrors) {
    SIM_FAULTS unplug;
    unplug.nUnplugBlock = 5;
    SIM_FAULTS noReply;
    noReply.nNoReplyBlock = 5;
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, unplug);
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204, noReply);

    EXPECT_EQ(Run({L"/s", L"/all", L"/verbose"}), 1);
    // A reply that never came leaves the request in the buffer: its length
    // byte reads as the status.
    for (const char* pszName : {"SIM0001", "SIM0002"}) {
        EXPECT_EQ(LinesOf(pszName),
                  (std::vector<std::string>{"Download starting", "Orvik2 download failure: 32"}));
    }

    const std::map<std::string, std::string> ownError = {
        {"[SIM0001] ", "The device is not connected."},
        {"[SIM0002] ", "The parameter is incorrect."}};
    std::map<std::string, int> failedCalls;
    for (const std::wstring& strError : m_runtime.m_errors) {
        const std::string strLine = NarrowText(strError);
        SCOPED_TRACE(strLine);
        // "<ms> ms  [serial] text", one line per call.
        ASSERT_TRUE(strLine.ends_with("\n"));
        const std::size_t nText = strLine.find(" ms  ");
        ASSERT_NE(nText, std::string::npos);
        EXPECT_EQ(strLine.find_first_not_of("0123456789"), nText);
        const std::string strText = strLine.substr(nText + 5);
        for (const auto& [strLabel, strOwn] : ownError) {
            if (!strText.starts_with(strLabel)) {
                continue;
            }
            if (strText.find("HidD_GetFeature: ") != std::string::npos) {
                ++failedCalls[strLabel];
                EXPECT_NE(strText.find(strOwn), std::string::npos);
            }
            for (const auto& [strOther, strOthers] : ownError) {
                if (strOther != strLabel) {
                    EXPECT_EQ(strText.find(strOthers), std::string::npos);
                }
            }
        }
    }
    EXPECT_EQ(failedCalls, (std::map<std::string, int>{{"[SIM0001] ", 1}, {"[SIM0002] ", 1}}));
}

} // namespace
