// Inputs that the fuzz targets found to break a property, kept as tests.
#include "device/chid.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/fake_dialog_backend.h"

namespace {

class FuzzFinding : public CReliabilityTest {};

// fuzz_command_line: the device being updated never comes back after its
// reset, and another Orvik2 already at 2.05 is attached. The search after
// the reset finds the other device, and the run must not call that a
// successful update.
TEST_F(FuzzFinding, SuccessIsNotTakenFromAnotherDevice) {
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    const int nUpdated = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0200, faults);
    const int nBystander = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);

    const int nStatus = Run({L"/s", L"/log", L"update.log"});

    EXPECT_TRUE(m_bus.Orvik2(nUpdated).ReceivedReset());
    EXPECT_FALSE(m_bus.Orvik2(nUpdated).IsPresent());
    EXPECT_FALSE(m_bus.Orvik2(nBystander).ReceivedReset());
    EXPECT_EQ(nStatus, 1) << m_runtime.m_strConsole;
    EXPECT_EQ(m_runtime.m_strConsole.find("FW update successful"), std::string::npos);
    for (const std::string& strMessage : LogMessages(ReadFile(PathOf("update.log")))) {
        EXPECT_EQ(strMessage.find("firmware updated from"), std::string::npos) << strMessage;
    }
}

// Next to it: the other Orvik2 is plugged in while the updated one
// restarts, and is listed before it. The updated device comes back at 2.05
// all the same, and that is what the run must report.
TEST_F(FuzzFinding, UpdatedDeviceIsFoundBehindAnotherOne) {
    const int nBystander = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    const int nUpdated = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.Device(nBystander).Unplug();
    m_bus.SetCallObserver([&](const SIM_FEATURE_CALL& call) {
        if (call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_RESET) {
            m_bus.Device(nBystander).Plug();
        }
    });

    const int nStatus = Run({L"/s"});

    EXPECT_TRUE(m_bus.Orvik2(nUpdated).ReceivedReset());
    EXPECT_TRUE(m_bus.Orvik2(nUpdated).IsPresent());
    EXPECT_EQ(m_bus.Orvik2(nUpdated).Version(), 0x0205);
    EXPECT_EQ(nStatus, 0) << m_runtime.m_strConsole;
    EXPECT_NE(m_runtime.m_strConsole.find("FW update successful\n"), std::string::npos)
        << m_runtime.m_strConsole;
}

// The same in the dialog: after the update it waits for the device, and
// must not show the other device's "FW up to date" as the updated one's.
TEST_F(FuzzFinding, DialogDoesNotTakeAnotherDeviceForTheUpdatedOne) {
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    const int nUpdated = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    CFakeDialogBackend dialogs(&m_clock);
    const CHostServicesScope fakeDialogs(dialogs);
    dialogs.SetScript([&](CFakeDialogBackend& dialog) {
        ASSERT_TRUE(dialog.Click(IDC_UPDATE_FW));
        // The transfer, the wait after the reset, and searches well past it.
        for (int nTick = 0; nTick < 2000 && dialog.RunningTimers() > 0; ++nTick) {
            ASSERT_TRUE(dialog.Step());
        }
        ASSERT_TRUE(m_bus.Orvik2(nUpdated).ReceivedReset());
        EXPECT_NE(dialog.Text(IDC_ACTION_STATUS), L"FW up to date")
            << "the dialog shows the other device as updated";
    });

    EXPECT_EQ(Run({}), 0);
    delete g_pDialogHid;
    g_pDialogHid = nullptr;
}

// fuzz_command_line: a serial after /device that names no device is echoed
// in the verdict, and one with a line end in it split the log's entry in
// two. It is shown on one line, every control character by its code, on
// the console and in the log alike.
TEST_F(FuzzFinding, AnUnknownSerialKeepsTheLogWhole) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);

    const int nStatus = Run({L"/s", L"/log", L"update.log", L"/device", L"H\n?\r\x1b B"});

    EXPECT_EQ(nStatus, 1);
    EXPECT_EQ(LogMessages(ReadFile(PathOf("update.log"))),
              std::vector<std::string>{"No Orvik2 device with serial H\\x0A?\\x0D\\x1B B"});
    EXPECT_TRUE(
        m_runtime.m_strConsole.ends_with("No Orvik2 device with serial H\\x0A?\\x0D\\x1B B\n"))
        << m_runtime.m_strConsole;
    EXPECT_TRUE(m_bus.Record().empty());
}

// fuzz_command_line: under /s /all /verbose the threads of the devices
// wrote their lines to stderr at once, and the fuzzer's runtime, which
// keeps them in memory, was given two texts at a time. The runtime is
// given one text at a time, and each line stays whole.
TEST_F(FuzzFinding, VerboseLinesOfAllReachStderrOneAtATime) {
    for (int i = 0; i < 4; ++i) {
        m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    }
    EXPECT_EQ(Run({L"/s", L"/all", L"/verbose"}), 0);
    EXPECT_FALSE(m_runtime.m_bErrorsAtOnce);
    std::size_t nStart = 0;
    int nLines = 0;
    while (nStart < m_runtime.m_strErrors.size()) {
        const std::size_t nEnd = m_runtime.m_strErrors.find('\n', nStart);
        ASSERT_NE(nEnd, std::string::npos);
        const std::string strLine = m_runtime.m_strErrors.substr(nStart, nEnd - nStart);
        const std::size_t nText = strLine.find(" ms  ");
        EXPECT_TRUE(nText != std::string::npos && strLine.find_first_not_of("0123456789") == nText)
            << strLine;
        ++nLines;
        nStart = nEnd + 1;
    }
    EXPECT_GT(nLines, 4 * 10);
}

// fuzz_command_line (the fuzz property was wrong, not the program): /s
// /all /device SIM0001 with a second Orvik2 at 1.FF attached. Only the
// named device takes part: it is updated and the status is 0; the other is
// sent nothing and leaves the status alone, whatever its version.
TEST_F(FuzzFinding, AllWithADeviceJudgesOnlyTheNamedDevice) {
    const int nNamed = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const int nOther = m_bus.AddOrvik2(PRODUCT_ID_A, 0x01FF);

    const int nStatus = Run({L"#1", L"/all", L"/device", L"SIM0001", L"/s"});

    EXPECT_EQ(nStatus, 0) << m_runtime.m_strConsole;
    EXPECT_EQ(m_runtime.m_strConsole,
              "Downloading via command line\n"
              "[SIM0001] Download starting\n"
              "[SIM0001] Device resetting...\n"
              "[SIM0001] Do NOT disconnect device until download complete!\n"
              "[SIM0001] FW update successful\n");
    EXPECT_EQ(m_bus.Orvik2(nNamed).Version(), 0x0205);
    EXPECT_EQ(m_bus.Orvik2(nOther).Version(), 0x01FF);
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        ASSERT_EQ(call.nDevice, nNamed) << "the device /device does not name was spoken to";
    }
}

} // namespace
