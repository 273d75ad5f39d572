// Updates through the dialog: progress, the wait after the reset, failures,
// closing mid-transfer, long waits and repeated runs.
#include <algorithm>

#include "device/report.h"
#include "firmware/firmware_image.h"
#include "tests/gui/gui_fixture.h"

namespace {

bool Showing(const CFakeDialogBackend& dlg, const wchar_t* pszAction) {
    return dlg.Text(IDC_ACTION_STATUS) == pszAction;
}

std::vector<std::int64_t> Positions(const CFakeDialogBackend& dlg) {
    std::vector<std::int64_t> positions;
    for (const FAKE_DIALOG_EVENT& event : dlg.EventsOf(FAKE_POS, IDC_PROGRESS)) {
        positions.push_back(event.nValue);
    }
    return positions;
}

TEST_F(GuiTest, WholeUpdateThenTheDeviceIsBackUpToDate) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    std::uint64_t nDoneMs = 0;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 1000);
        // The last block was sent from the handler that stopped the timer.
        const auto kills = dlg.EventsOf(FAKE_KILL_TIMER, IDT_DOWNLOAD);
        ASSERT_EQ(kills.size(), 1u);
        nDoneMs = kills[0].nTimeMs;
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device resetting");
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Do not disconnect!");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_TRUE(dlg.TimerRunning(IDT_DEVICE_POLL));
        EXPECT_EQ(m_clock.NowMs(), nDoneMs + 2000) << "the handler paused 2000 ms";

        const int nPollsBefore = dlg.TicksDelivered(IDT_DEVICE_POLL);
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DEVICE_POLL); }, 100);
        EXPECT_EQ(dlg.TicksDelivered(IDT_DEVICE_POLL) - nPollsBefore, 51);
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), VersionLine(L" 2.05"));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW up to date");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.RunningTimers(), 0u);
    });

    // The device was really flashed and came back with the image's identity.
    EXPECT_TRUE(Orvik2(nDevice).HasValidImage());
    EXPECT_EQ(Orvik2(nDevice).ResetCount(), 1);
    EXPECT_EQ(m_bus.Device(nDevice).Version(), 0x0205);

    // Timeline after the last block: 50 silent poll ticks, "Waiting..." at the
    // 50th, the first search (and IDENTIFY) on the 51st.
    const auto waits = m_dialog.EventsOf(FAKE_TEXT, IDC_ACTION_STATUS);
    auto itWaiting = std::find_if(waits.begin(), waits.end(), [](const FAKE_DIALOG_EVENT& e) {
        return e.strText == L"Waiting...";
    });
    ASSERT_NE(itWaiting, waits.end());
    EXPECT_EQ(itWaiting->nTimeMs, nDoneMs + 2000 + 50 * 100);
    std::vector<std::uint64_t> identifies;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        if (call.bSet && call.buffer[1] == CMD_IDENTIFY) {
            identifies.push_back(call.nTimeMs);
        }
    }
    ASSERT_EQ(identifies.size(), 2u);
    EXPECT_EQ(identifies[1], nDoneMs + 2000 + 51 * 100);
    // Only the selected interface's two handles stay open.
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);
}

TEST_F(GuiTest, ProgressNeverShows100AndASecondUpdateStartsFromItsLastPosition) {
    // Comes back at the old version, so the dialog offers the update again.
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
    Orvik2(nDevice).Faults().nReturnVersion = 0x0204;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil([&] { return Showing(dlg, L"FW ready to update"); }, 2000);
        ASSERT_TRUE(dlg.Enabled(IDC_UPDATE_FW));

        const std::vector<std::int64_t> first = Positions(dlg);
        // The initial 0, then one position per block that left data to send.
        const std::uint32_t nBlocks = Orvik2(nDevice).BlocksReceived();
        ASSERT_EQ(first.size(), nBlocks);
        EXPECT_EQ(first.front(), 0);
        EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
        EXPECT_LT(*std::max_element(first.begin(), first.end()), 100);
        const std::uint32_t nSize = g_pDialogHid->m_nImageSize;
        const std::uint64_t nLastSent = std::uint64_t{nBlocks - 1} * 32u;
        EXPECT_EQ(first.back(), static_cast<std::int64_t>(nLastSent * 100 / nSize));
        EXPECT_EQ(dlg.ProgressPos(), first.back()) << "kept after the update";

        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.ProgressPos(), first.back()) << "not reset by the start";
        ASSERT_TRUE(dlg.Step());
        EXPECT_EQ(Positions(dlg).size(), first.size() + 1);
        EXPECT_EQ(dlg.ProgressPos(), 32 * 100 / static_cast<int>(nSize));
    });
    EXPECT_EQ(SetFeatureCount(CMD_START), 2);
}

struct FAILURE_CASE {
    const char* pszName;
    void (*pfnFault)(SIM_FAULTS&);
    const wchar_t* pszText;
    std::uint32_t nAccepted; // blocks that left data to send before the failure
};

void PrintTo(const FAILURE_CASE& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

const FAILURE_CASE FAILURE_CASES[] = {
    {"WrongReplyByte", [](SIM_FAULTS& f) { f.nBadReplyBlock = 20; },
     L"Programming failure, Device reports 8 error", 20},
    {"Refused0xF0",
     [](SIM_FAULTS& f) {
         f.nRefuseBlock = 20;
         f.byRefuseStatus = 0xF0;
     },
     L"Programming failure, Device reports -16 error", 20},
    // Every block goes through; the call that sends the last one fails.
    {"RefusedAtEndOfData", [](SIM_FAULTS& f) { f.byEodStatus = 0x85; },
     L"Programming failure, Device reports -123 error", 186},
};

class GuiFailureTest : public GuiTest, public ::testing::WithParamInterface<FAILURE_CASE> {};

TEST_P(GuiFailureTest, ShowsTheResultAndStopsInTheFailedState) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0203);
    GetParam().pfnFault(Orvik2(nDevice).Faults());
    std::size_t nTimersInBox = 99;
    m_dialog.SetMessageBoxHandler([&](const FAKE_DIALOG_EVENT&) {
        nTimersInBox = m_dialog.RunningTimers();
        return IDOK;
    });
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil(nullptr, 1000);
        const auto boxes = dlg.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strText, GetParam().pszText);
        EXPECT_EQ(boxes[0].strCaption, L"updater") << "the executable's name";
        EXPECT_EQ(boxes[0].nValue, static_cast<std::int64_t>(DLG_MB_OK));
        EXPECT_EQ(nTimersInBox, 0u) << "the download timer stops before the box";

        EXPECT_EQ(dlg.RunningTimers(), 0u);
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), VersionLine(L" 2.03"));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Downloading...");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        // The initial 0 and one position per accepted block; nothing after.
        const auto positions = Positions(dlg);
        const FIRMWARE_COPY image = LoadFirmwareImage(DEVICE_TYPE_A);
        ASSERT_GT(image.nSize, 0u);
        ASSERT_EQ(positions.size(), GetParam().nAccepted + 1);
        const std::int64_t nExpected = GetParam().nAccepted * 32u * 100u / image.nSize;
        EXPECT_GT(nExpected, 0);
        EXPECT_EQ(positions.back(), nExpected);
        EXPECT_EQ(dlg.ProgressPos(), nExpected) << "the bar keeps its last position";
    });
    EXPECT_EQ(SetFeatureCount(CMD_RESET), 0);
}

INSTANTIATE_TEST_SUITE_P(Download, GuiFailureTest, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A refusal code of 7 reads as completion: the dialog waits for the device.
TEST_F(GuiTest, DeviceStatus7IsTakenAsCompletion) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    Orvik2(nDevice).Faults().nRefuseBlock = 10;
    Orvik2(nDevice).Faults().byRefuseStatus = 7;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 1000);
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device resetting");
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Do not disconnect!");
        EXPECT_TRUE(dlg.TimerRunning(IDT_DEVICE_POLL));
        EXPECT_TRUE(dlg.MessageBoxes().empty());
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DEVICE_POLL); }, 60);
        // The device never restarted: found at once, still at 2.04.
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
    });
    EXPECT_EQ(SetFeatureCount(CMD_RESET), 0);
}

// OK, Esc and the close box during a transfer are remembered: the blocks go
// on, what is shown stays, and the dialog ends right after the RESET, with
// no wait for the device's return; the first request's result counts.
TEST_F(GuiTest, ClosingDuringADownloadEndsAfterTheReset) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    std::uint64_t nResetMs = 0;
    const int nResult = RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil(nullptr, 40);
        const std::wstring strAction = dlg.Text(IDC_ACTION_STATUS);
        EXPECT_TRUE(dlg.Click(IDOK));
        EXPECT_TRUE(dlg.Close());
        EXPECT_TRUE(dlg.IsOpen());
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), strAction);
        dlg.RunUntil([&] { return !dlg.IsOpen(); }, 1000);
        EXPECT_FALSE(dlg.IsOpen());
        nResetMs = m_clock.NowMs();
    });
    EXPECT_EQ(nResult, IDOK);
    EXPECT_FALSE(Orvik2(nDevice).InTransfer());
    EXPECT_EQ(Orvik2(nDevice).BlocksReceived(), 187u);
    EXPECT_EQ(SetFeatureCount(CMD_RESET), 1);
    EXPECT_TRUE(Orvik2(nDevice).HasValidImage());
    const SIM_FEATURE_CALL& last = m_bus.Record().back();
    EXPECT_EQ(last.buffer[1], CMD_RESET);
    EXPECT_EQ(last.nTimeMs, nResetMs) << "no reset wait";
}

// A failure during a deferred close: its message box, then the end.
TEST_F(GuiTest, ClosingBeforeAFailureEndsAfterItsMessage) {
    SIM_FAULTS refuse;
    refuse.nRefuseBlock = 60;
    refuse.byRefuseStatus = 0x85;
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, refuse);
    const int nResult = RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil(nullptr, 40);
        EXPECT_TRUE(dlg.Close());
        dlg.RunUntil([&] { return !dlg.IsOpen(); }, 1000);
        EXPECT_FALSE(dlg.IsOpen());
        EXPECT_EQ(dlg.EventsOf(FAKE_MESSAGE_BOX, 0).size(), 1u);
    });
    EXPECT_EQ(nResult, IDCANCEL);
    EXPECT_EQ(SetFeatureCount(CMD_RESET), 0);
}

TEST_F(GuiTest, LongWaitForADeviceLeavesNoHandleOpen) {
    m_bus.AddOtherVendor(0x046D, 0xC077, 2);
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    m_bus.Device(nDevice).Unplug();
    m_bus.AddOtherVendor(0x8086, 0x0001, 0);
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(dlg.RunUntil(nullptr, 5000), 5000);
        EXPECT_EQ(m_bus.OpenHandleCount(), 0);
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Waiting...");
        EXPECT_EQ(m_clock.NowMs(), 5000u * 100u);
        m_bus.Device(nDevice).Plug();
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DEVICE_POLL); }, 10);
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW up to date");
    });
    EXPECT_EQ(m_bus.OpenHandleCount(), 2) << "the selected interface, opened twice";
}

// The entry may run the dialog more than once in a process: the one
// connection is reused, and each run shows the device afresh.
TEST_F(GuiTest, RepeatedRunsReuseTheOneConnection) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CHID* pFirst = nullptr;
    RunDialog([&](CFakeDialogBackend& dlg) {
        pFirst = g_pDialogHid;
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
    });
    ASSERT_NE(pFirst, nullptr);
    m_bus.Device(nDevice).SetIdentity(PRODUCT_ID_A, 0x0205);
    m_bus.Device(nDevice).Unplug();
    m_bus.Device(nDevice).Plug();
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(g_pDialogHid, pFirst);
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW up to date");
    });
    EXPECT_EQ(m_dialog.RunCount(), 2);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2) << "the handles of the first run were replaced";
}

} // namespace
