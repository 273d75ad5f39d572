// One updater per device in the dialog: a device that another updater holds
// is watched but not spoken to, a click on it says so, one that cannot be
// locked is not spoken to either, and the dialog holds the device for each
// conversation: its IDENTIFY, and from its click to its RESET.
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

TEST_F(GuiLockTest, TheDialogHoldsTheDeviceFromTheClickToItsReset) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    COtherUpdater other;
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        EXPECT_FALSE(other.DeviceFree());
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 1000);
        ASSERT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device resetting");
        // The wait sends nothing, so it holds nothing; the old device's
        // handles are closed while it restarts.
        EXPECT_TRUE(other.DeviceFree()) << "held after RESET";
        EXPECT_EQ(m_bus.OpenHandleCount(), 0);
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DEVICE_POLL); }, 200);
        ASSERT_EQ(dlg.Text(IDC_ACTION_STATUS), L"FW up to date");
        EXPECT_EQ(SetFeatureCount(CMD_IDENTIFY), 2);
        EXPECT_TRUE(other.DeviceFree()) << "let go once the verdict is shown";
    });
}

// Another updater that takes the device while it restarts keeps it: the
// dialog locks the returned device before it asks what it is.
TEST_F(GuiLockTest, TheReturnedDeviceIsLockedAgainBeforeItsIdentify) {
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    RunDialog([&](CFakeDialogBackend& dlg) {
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        dlg.RunUntil([&] { return !dlg.TimerRunning(IDT_DOWNLOAD); }, 1000);
        ASSERT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Device resetting");
        // Back on the bus (it returns within the dialog's 2 s pause), and
        // found by another updater first.
        COtherUpdater other;
        ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);
        const int nIdentifies = SetFeatureCount(CMD_IDENTIFY);
        dlg.RunUntil([&] { return dlg.Text(IDC_DEVICE_STATUS) == L"Orvik2 device is busy:"; }, 200);
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"another update is running");
        EXPECT_EQ(SetFeatureCount(CMD_IDENTIFY), nIdentifies);
        other.Unlock();
        dlg.RunUntil([&] { return dlg.Text(IDC_ACTION_STATUS) == L"FW up to date"; }, 20);
        EXPECT_EQ(SetFeatureCount(CMD_IDENTIFY), nIdentifies + 1);
    });
}

// A device that cannot be locked is watched like a busy one, with the
// lock's own words, and a click at that moment says them.
TEST_F(GuiLockTest, ADeviceThatCannotBeLockedIsNotSpokenTo) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_locks.SetUnavailable(L"Global\\orvik2-dev-x: The handle is invalid.");
    RunDialog([&](CFakeDialogBackend& dlg) {
        EXPECT_EQ(dlg.Text(IDC_DEVICE_STATUS), L"Orvik2 device lock not available:");
        EXPECT_EQ(dlg.Text(IDC_ACTION_STATUS), L"Global\\orvik2-dev-x: The handle is invalid.");
        EXPECT_FALSE(dlg.Enabled(IDC_UPDATE_FW));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(dlg.Step());
        }
        EXPECT_TRUE(m_bus.Record().empty());

        m_locks.SetUnavailable(L"");
        dlg.RunUntil([&] { return dlg.Text(IDC_ACTION_STATUS) == L"FW ready to update"; }, 20);
        m_locks.SetUnavailable(L"no Global namespace");
        m_bus.ClearRecord();
        ASSERT_TRUE(dlg.Click(IDC_UPDATE_FW));
        const auto boxes = dlg.MessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].strText, L"Orvik2 device lock not available: no Global namespace");
        EXPECT_TRUE(m_bus.Record().empty());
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
