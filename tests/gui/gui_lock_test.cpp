// One updater per device in the dialog: a device that another updater holds
// is watched but not spoken to, a click on it says so, and the dialog holds
// the device from its click until the device is back or the update failed.
#include "device/report.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/other_updater.h"

namespace {

class GuiLockTest : public GuiTest {};

TEST_F(GuiLockTest, ABusyDeviceIsWatchedWithoutAReportUntilItIsFree) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    COtherUpdater other;
    ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Orvik2 device is busy:");
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"another update is running");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_TRUE(dlg.TimerRunning(IDT_DEVICE_POLL));
        // Polls while the other updater holds it send nothing either.
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(dlg.Step());
        }
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"another update is running");
        EXPECT_TRUE(m_bus.Record().empty());

        other.Unlock();
        ASSERT_TRUE(dlg.Step());
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), VersionLine(L" 2.04"));
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
        EXPECT_TRUE(dlg.Enabled(IDC_UPDATE_FW));
        EXPECT_FALSE(dlg.TimerRunning(IDT_DEVICE_POLL));
        EXPECT_EQ(SetFeatureCount(CMD_IDENTIFY), 1);
        // Showing the status does not keep the device from others.
        EXPECT_TRUE(other.DeviceFree());
    });
}

TEST_F(GuiLockTest, AClickOnADeviceTakenMeanwhileSaysSoAndSendsNothing) {
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    COtherUpdater other;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW ready to update");
        ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);
        m_bus.ClearRecord();
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        const auto boxes = dlg.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strText, L"Orvik2 device is busy: another update is running");
        EXPECT_EQ(boxes[0].strCaption, L"updater");
        EXPECT_TRUE(m_bus.Record().empty());
        EXPECT_TRUE(dlg.Enabled(IDC_UPDATE_FW)) << "a later click may try again";
        EXPECT_EQ(dlg.RunningTimers(), 0u);

        other.Unlock();
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_TRUE(dlg.TimerRunning(IDT_DOWNLOAD));
        EXPECT_EQ(SetFeatureCount(CMD_START), 1);
    });
}

TEST_F(GuiLockTest, TheDialogHoldsTheDeviceFromTheClickUntilItIsBack) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    COtherUpdater other;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_FALSE(other.DeviceFree());
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 1000);
        ASSERT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device resetting");
        EXPECT_FALSE(other.DeviceFree()) << "held while the device restarts";
        // The old device's handles are closed while it restarts.
        EXPECT_EQ(m_bus.OpenHandleCount(), 0);
        dlg.RunUntil([&] { return dlg.Text(IDC_DEVICE_STATUS) == L"Device Not Found"; }, 100);
        EXPECT_FALSE(other.DeviceFree()) << "held while the dialog waits for the device";
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DEVICE_POLL); }, 100);
        ASSERT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW up to date");
        EXPECT_TRUE(other.DeviceFree()) << "let go once the verdict is shown";
    });
}

TEST_F(GuiLockTest, AFailedTransferOrTheDialogsEndLetsTheDeviceGo) {
    SIM_FAULTS faults;
    faults.nRefuseBlock = 3;
    faults.byRefuseStatus = 0x85;
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
    COtherUpdater other;
    bool bFreeInBox = false;
    m_dialog.SetMessageBoxHandler([&](const FAKE_DIALOG_EVENT&) {
        bFreeInBox = other.DeviceFree();
        return IDOK;
    });
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 100);
        ASSERT_EQ(dlg.MessageBoxes().size(), 1u);
    });
    EXPECT_TRUE(bFreeInBox) << "the failure box is shown with the device let go";

    // Closed in the middle of a transfer: the device is let go with the dialog.
    SIM_FAULTS none;
    m_bus.Orvik2(0).Faults() = none;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        ASSERT_TRUE(dlg.Step());
        EXPECT_FALSE(other.DeviceFree());
    });
    EXPECT_TRUE(other.DeviceFree());
}

} // namespace
