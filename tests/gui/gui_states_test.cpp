// What the dialog shows at start-up and while it waits, and the click guards.
#include <functional>
#include <memory>

#include "device/report.h"
#include "tests/gui/gui_fixture.h"

namespace {

struct START_CASE {
    const char* pszName;
    std::function<void(CSimBus&)> fnSetUp;
    std::wstring strDevice;
    std::wstring strAction;
    bool bButtonEnabled;
    bool bPolling;
};

std::function<void(CSimBus&)> Orvik2At(std::uint16_t nProductId, std::uint16_t nVersion) {
    return [=](CSimBus& bus) { bus.AddOrvik2(nProductId, nVersion); };
}

// X, listed first with another interface only; Y, with its update
// interface; then X's update interface. Y is the device the dialog shows.
std::function<void(CSimBus&)> InterleavedWith(std::uint16_t nProductIdY, std::uint16_t nVersionY) {
    return [=](CSimBus& bus) {
        const int nX = bus.AddDevice(
            std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, PRODUCT_ID_B, 0x0205, SIM_FAULTS{}), 1);
        bus.AddOrvik2(nProductIdY, nVersionY);
        bus.AddInterface(nX, 0);
    };
}

const std::wstring NOT_SUPPORTED = L"HW not supported, can not update";

void PrintTo(const START_CASE& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

const START_CASE START_CASES[] = {
    {"NoDevice", [](CSimBus& bus) { bus.AddOtherVendor(0x046D, 0xC077, 2); }, L"Device Not Found",
     L"Waiting...", false, true},
    {"A_2_04_Ready", Orvik2At(PRODUCT_ID_A, 0x0204), VersionLine(L" 2.04"), L"FW ready to update",
     true, false},
    {"B_2_03_Ready", Orvik2At(PRODUCT_ID_B, 0x0203), VersionLine(L" 2.03"), L"FW ready to update",
     true, false},
    {"A_2_05_UpToDate", Orvik2At(PRODUCT_ID_A, 0x0205), VersionLine(L" 2.05"), L"FW up to date",
     false, false},
    // The display is narrower than the button's rule: 2.00 to 2.02 are refused.
    {"B_2_00", Orvik2At(PRODUCT_ID_B, 0x0200), VersionLine(L" 2.00"), NOT_SUPPORTED, false, false},
    {"A_2_01", Orvik2At(PRODUCT_ID_A, 0x0201), VersionLine(L" 2.01"), NOT_SUPPORTED, false, false},
    {"A_2_02", Orvik2At(PRODUCT_ID_A, 0x0202), VersionLine(L" 2.02"), NOT_SUPPORTED, false, false},
    {"A_1_FF", Orvik2At(PRODUCT_ID_A, 0x01FF), VersionLine(L" 1.FF"), NOT_SUPPORTED, false, false},
    {"B_2_06", Orvik2At(PRODUCT_ID_B, 0x0206), VersionLine(L" 2.06"), NOT_SUPPORTED, false, false},
    {"A_12_34", Orvik2At(PRODUCT_ID_A, 0x1234), VersionLine(L"12.34"), NOT_SUPPORTED, false, false},
    // Two devices listed interleaved: the one whose update interface comes
    // first is shown, never the other's version.
    {"Interleaved_A_1_00", InterleavedWith(PRODUCT_ID_A, 0x0100), VersionLine(L" 1.00"),
     NOT_SUPPORTED, false, false},
    {"Interleaved_A_2_04_Ready", InterleavedWith(PRODUCT_ID_A, 0x0204), VersionLine(L" 2.04"),
     L"FW ready to update", true, false},
    // The successor changes nothing: the template's texts, button enabled.
    {"Orvik3", [](CSimBus& bus) { bus.AddOrvik3(0x0300); }, L"Static", L"Static", true, false},
};

class GuiStartTest : public GuiTest, public ::testing::WithParamInterface<START_CASE> {};

TEST_P(GuiStartTest, ShowsTheDeviceBeforeTheDialogAppears) {
    const START_CASE& c = GetParam();
    c.fnSetUp(m_bus);
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), c.strDevice);
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), c.strAction);
        EXPECT_EQ(dlg.Enabled(IDC_UPDATE_FW), c.bButtonEnabled);
        EXPECT_EQ(dlg.TimerRunning(IDT_DEVICE_POLL), c.bPolling);
        EXPECT_EQ(dlg.RunningTimers(), c.bPolling ? 1u : 0u);
        if (c.bPolling) {
            EXPECT_EQ(dlg.TimerPeriod(IDT_DEVICE_POLL), 100u);
        }
        EXPECT_EQ(dlg.ProgressLow(), 0);
        EXPECT_EQ(dlg.ProgressHigh(), 100);
        EXPECT_EQ(dlg.ProgressPos(), 0);
        EXPECT_TRUE(dlg.Text(IDOK) == L"OK" && dlg.Enabled(IDOK));
    });
    // No transfer was started by merely looking.
    EXPECT_EQ(SetFeatureCount(CMD_START), 0);
}

INSTANTIATE_TEST_SUITE_P(StartUp, GuiStartTest, ::testing::ValuesIn(START_CASES),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(GuiTest, PollingFindsADevicePluggedInLaterAndStops) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.Device(nDevice).Unplug();
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(dlg.RunUntil(nullptr, 30), 30);
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device Not Found");
        m_bus.Device(nDevice).Plug();
        ASSERT_TRUE(dlg.Step());
        EXPECT_FALSE(dlg.TimerRunning(IDT_DEVICE_POLL));
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), VersionLine(L" 2.04"));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
        EXPECT_TRUE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_FALSE(dlg.Step()) << "no timer runs once the device is shown";
    });
    EXPECT_EQ(m_clock.NowMs(), 31u * 100u + 50u) << "31 poll periods and one IDENTIFY pause";
}

TEST_F(GuiTest, SuccessorFoundByPollingStopsPollingAndChangesNothing) {
    const int nDevice = m_bus.AddOrvik3(0x0300);
    m_bus.Device(nDevice).Unplug();
    RunDialog([&](CFakeDialogBackend& dlg) {
        dlg.RunUntil(nullptr, 5);
        m_bus.Device(nDevice).Plug();
        const std::size_t nEvents = dlg.Events().size();
        ASSERT_TRUE(dlg.Step());
        EXPECT_EQ(dlg.RunningTimers(), 0u);
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device Not Found");
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Waiting...");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        // Stopping the poll timer is all that happened.
        ASSERT_EQ(dlg.Events().size(), nEvents + 1);
        EXPECT_EQ(dlg.Events().back().nKind, FAKE_KILL_TIMER);
        EXPECT_EQ(dlg.Events().back().nId, IDT_DEVICE_POLL);
    });
    EXPECT_EQ(SetFeatureCount(CMD_IDENTIFY), 1);
}

TEST_F(GuiTest, ClickOnASuccessorDoesNothing) {
    m_bus.AddOrvik3(0x0300);
    RunDialog([&](CFakeDialogBackend& dlg) {
        const std::size_t nEvents = dlg.Events().size();
        EXPECT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.Events().size(), nEvents);
        EXPECT_EQ(dlg.RunningTimers(), 0u);
    });
    EXPECT_EQ(SetFeatureCount(CMD_START), 0);
}

// The button's own version rule, met when the version read by discovery
// changes while the button is enabled.
TEST_F(GuiTest, ClickRefusesVersionsOutsideTheButtonsRule) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    RunDialog([&](CFakeDialogBackend& dlg) {
        const std::size_t nEvents = dlg.Events().size();
        for (int nVersion : {0x01FF, 0x0205, 0x0300}) {
            g_pDialogHid->m_nVersion = nVersion;
            EXPECT_TRUE(dlg.Click(IDC_UPDATE_FW));
            EXPECT_EQ(dlg.Events().size(), nEvents) << std::hex << nVersion;
        }
        // 2.00 is refused by the display but accepted by the button.
        g_pDialogHid->m_nVersion = 0x0200;
        EXPECT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Downloading...");
    });
    EXPECT_EQ(SetFeatureCount(CMD_START), 1);
}

TEST_F(GuiTest, FailedStartIsSilentAndTheNextClickRetries) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    Orvik2(nDevice).Faults().bStartNak = true;
    RunDialog([&](CFakeDialogBackend& dlg) {
        const std::size_t nEvents = dlg.Events().size();
        EXPECT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.Events().size(), nEvents) << "no message, no control touched";
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
        EXPECT_TRUE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.RunningTimers(), 0u);

        Orvik2(nDevice).Faults().bStartNak = false;
        EXPECT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), VersionLine(L" 2.03"));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Downloading...");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_TRUE(dlg.TimerRunning(IDT_DOWNLOAD));
        EXPECT_EQ(dlg.TimerPeriod(IDT_DOWNLOAD), 10u);
        EXPECT_EQ(dlg.ProgressPos(), 0) << "the bar moves only after a block";
    });
    EXPECT_EQ(SetFeatureCount(CMD_START), 2);
}

TEST_F(GuiTest, OkAndCancelEndTheDialog) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    EXPECT_EQ(RunDialog([](CFakeDialogBackend& dlg) { EXPECT_TRUE(dlg.Click(IDOK)); }), IDOK);
    EXPECT_EQ(RunDialog([](CFakeDialogBackend& dlg) { EXPECT_TRUE(dlg.Close()); }), IDCANCEL);
}

TEST_F(GuiTest, NoDialogBackendMeansNoDialog) {
    m_dialog.SetUnavailable(true);
    CGui gui;
    EXPECT_EQ(gui.DoModal(), -1);
    EXPECT_EQ(g_pDialogHid, nullptr) << "nothing of the dialog ran";
}

} // namespace
