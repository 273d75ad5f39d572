// Long runs: the dialog waiting through 100,000 poll ticks, and the
// command-line run repeated 1,000 times in one process. Neither may leave a
// handle open on the bus nor grow its memory.
#include "device/chid.h"
#include "firmware/orvik_defs.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/reliability/live_allocations.h"
#include "tests/reliability/reliability_fixture.h"
#include "tests/support/fake_dialog_backend.h"

namespace {

constexpr int POLL_TICKS = 100000;
constexpr int WARM_UP_TICKS = 1000;

class LongRun : public CReliabilityTest {
protected:
    ~LongRun() override {
        // The dialog's connection lives on between dialogs of one process;
        // it must not outlive this test's bus with handles on it.
        delete g_pDialogHid;
        g_pDialogHid = nullptr;
    }

    // Starts the dialog (no argument at all), lets fnBefore bring it to the
    // wait, then delivers the poll ticks with fnEachTick called before each.
    // Records the handles and live allocations after the warm-up and at the
    // end; fnAfter sees the dialog before it is closed.
    void WaitInDialog(const std::function<void(CFakeDialogBackend&)>& fnBefore,
                      const std::function<void(int)>& fnEachTick,
                      const std::function<void(CFakeDialogBackend&)>& fnAfter) {
        // The count must see this program's allocations, or it proves nothing.
        // (A volatile holder keeps the optimiser from removing the pair.)
        static int* volatile s_pProbe = nullptr;
        const long nBefore = LiveAllocations();
        s_pProbe = new int(1);
        ASSERT_EQ(LiveAllocations(), nBefore + 1);
        delete s_pProbe;
        s_pProbe = nullptr;
        m_fakeDialogs.SetScript([&](CFakeDialogBackend& dialog) {
            fnBefore(dialog);
            for (int nTick = 0; nTick < POLL_TICKS; ++nTick) {
                if (nTick == WARM_UP_TICKS) {
                    m_nHandlesAfterWarmUp = m_bus.OpenHandleCount();
                    m_nLiveAfterWarmUp = LiveAllocations();
                }
                fnEachTick(nTick);
                if (!dialog.TimerRunning(IDT_DEVICE_POLL) || !dialog.Step()) {
                    ADD_FAILURE() << "the dialog stopped waiting at tick " << nTick;
                    return;
                }
            }
            m_nHandlesAtEnd = m_bus.OpenHandleCount();
            m_nLiveAtEnd = LiveAllocations();
            fnAfter(dialog);
        });
        EXPECT_EQ(Run({}), 0);
        EXPECT_EQ(m_fakeDialogs.RunCount(), 1);
        EXPECT_EQ(m_bus.OpenSetCount(), 0);
        EXPECT_EQ(m_bus.BadCloseCount(), 0);
    }

    CFakeDialogBackend m_fakeDialogs{&m_clock};
    CHostServicesScope m_fakeDialogScope{m_fakeDialogs};
    int m_nHandlesAfterWarmUp = -1;
    int m_nHandlesAtEnd = -1;
    long m_nLiveAfterWarmUp = 0;
    long m_nLiveAtEnd = 0;
};

TEST_F(LongRun, DialogWaitsForADeviceThatNeverComes) {
    WaitInDialog([](CFakeDialogBackend&) {}, [](int) {},
                 [](CFakeDialogBackend& dialog) {
                     EXPECT_EQ(dialog.Text(IDC_DEVICE_STATUS), L"Device Not Found");
                 });
    EXPECT_EQ(m_nHandlesAtEnd, 0);
    EXPECT_EQ(m_nLiveAtEnd, m_nLiveAfterWarmUp) << "memory grew while the dialog waited";
}

// A family device that is no update interface (usage 6) and another
// vendor's device come and go; each search opens, reads and closes them.
// At the end the family device comes with its update interface.
TEST_F(LongRun, DialogWaitsWhileDevicesComeAndGo) {
    const int nFamily = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const int nOther = m_bus.AddOtherVendor(0x046D, 0xC077, 2);
    m_bus.Interface(0).nUsage = 6;
    m_bus.Device(nFamily).Unplug();
    m_bus.Device(nOther).Unplug();

    WaitInDialog([](CFakeDialogBackend&) {},
                 [&](int nTick) {
                     CSimDevice& family = m_bus.Device(nFamily);
                     CSimDevice& other = m_bus.Device(nOther);
                     if (nTick % 3 == 0) {
                         family.IsPresent() ? family.Unplug() : family.Plug();
                     }
                     if (nTick % 5 == 0) {
                         other.IsPresent() ? other.Unplug() : other.Plug();
                     }
                 },
                 [&](CFakeDialogBackend& dialog) {
                     m_bus.Interface(0).nUsage = 0;
                     if (!m_bus.Device(nFamily).IsPresent()) {
                         m_bus.Device(nFamily).Plug();
                     }
                     ASSERT_TRUE(dialog.Step());
                     EXPECT_FALSE(dialog.TimerRunning(IDT_DEVICE_POLL));
                     EXPECT_EQ(dialog.Text(IDC_ACTION_STATUS), L"FW ready to update");
                     // The dialog's connection holds the device and its second handle.
                     EXPECT_EQ(m_bus.OpenHandleCount(), 2);
                 });
    EXPECT_EQ(m_nHandlesAtEnd, 0);
    EXPECT_EQ(m_nLiveAtEnd, m_nLiveAfterWarmUp) << "memory grew while devices came and went";
}

// After a completed update the device never comes back; the dialog keeps
// the two handles of the device as it was and opens nothing more.
TEST_F(LongRun, DialogWaitsForADeviceThatNeverReturns) {
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);

    WaitInDialog(
        [](CFakeDialogBackend& dialog) {
            ASSERT_TRUE(dialog.Click(IDC_UPDATE_FW));
            while (dialog.TimerRunning(IDT_DOWNLOAD)) {
                ASSERT_TRUE(dialog.Step());
            }
            ASSERT_EQ(dialog.Text(IDC_DEVICE_STATUS), L"Device resetting");
        },
        [](int) {},
        [](CFakeDialogBackend& dialog) {
            EXPECT_EQ(dialog.Text(IDC_DEVICE_STATUS), L"Device Not Found");
        });
    EXPECT_EQ(m_nHandlesAtEnd, m_nHandlesAfterWarmUp);
    EXPECT_LE(m_nHandlesAtEnd, 2);
    EXPECT_EQ(m_nLiveAtEnd, m_nLiveAfterWarmUp) << "memory grew while the dialog waited";
}

// Each run updates the device in full (it comes back at 2.04, so the next
// run updates it again). Only the two handles of the connection that found
// the device last may stay open.
TEST_F(LongRun, CommandLineRunRepeatedAThousandTimes) {
    SIM_FAULTS faults;
    faults.nReturnVersion = 0x0204;
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
    int nMostHandles = 0;
    for (int nRun = 0; nRun < 1000; ++nRun) {
        m_runtime.m_strConsole.clear();
        m_bus.ClearRecord();
        ASSERT_EQ(Run({L"/s"}), 1) << "run " << nRun;
        ASSERT_EQ(m_runtime.m_strConsole.substr(m_runtime.m_strConsole.size() - 17),
                  "FW update failed\n")
            << "run " << nRun;
        nMostHandles = std::max(nMostHandles, m_bus.OpenHandleCount());
    }
    EXPECT_EQ(m_bus.Orvik2(nDevice).ResetCount(), 1000);
    EXPECT_LE(nMostHandles, 2) << "handles of earlier runs left open";
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
}

} // namespace
