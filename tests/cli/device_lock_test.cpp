// One updater per device on the command line: a device that another
// updater holds is left alone, the run holds its device from its first
// report to its end, and it lets go of the device's handles across the
// reset.
#include <algorithm>
#include <functional>
#include <vector>

#include "cli/text_format.h"
#include "cli_fixture.h"
#include "device/chid.h"
#include "tests/support/other_updater.h"

namespace {

constexpr const char* BUSY_TEXT = "Orvik2 device is busy: another update is running\n";

class DeviceLockTest : public CCliTest {};

TEST_F(DeviceLockTest, ADeviceAnotherUpdaterHoldsIsLeftAloneWithItsOwnVerdict) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    COtherUpdater other;
    ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);

    EXPECT_EQ(Run({L"/s", L"/log", PathOf("update.log")}), 1);
    const std::vector<std::string> expected = {"C:Downloading via command line\n",
                                               std::string("L:") + BUSY_TEXT,
                                               std::string("C:") + BUSY_TEXT};
    EXPECT_EQ(Transcript(), expected);
    EXPECT_TRUE(m_bus.Record().empty()) << "not even IDENTIFY reaches a busy device";

    // Once the other updater lets go, the same command updates the device.
    other.Unlock();
    m_runtime.m_events.clear();
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_TRUE(Console().ends_with("FW update successful\n")) << Console();
}

// Calls fnOnReport before each report is sent.
class CReportWatchingHost : public CSearchCountingHost {
public:
    using CSearchCountingHost::CSearchCountingHost;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        m_fnOnReport();
        return CSearchCountingHost::SetFeature(hDevice, pBuffer, nLength);
    }
    std::function<void()> m_fnOnReport;
};

TEST_F(DeviceLockTest, TheRunHoldsTheDeviceFromItsFirstReportToItsEnd) {
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    COtherUpdater other;
    CReportWatchingHost host(m_bus, m_clock);
    const CHostServicesScope services(static_cast<CHidHost&>(host));
    int nReportsWhileFree = 0;
    int nReports = 0;
    host.m_fnOnReport = [&] {
        ++nReports;
        nReportsWhileFree += other.DeviceFree() ? 1 : 0;
    };
    // Each text the run shows after it found the device, the verdict
    // included, comes while it holds the device.
    std::vector<std::string> heldAt;
    std::vector<std::string> freeAt;
    m_runtime.m_onConsole = [&](const std::wstring& strText) {
        (other.DeviceFree() ? freeAt : heldAt).push_back(NarrowText(strText));
    };
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_GT(nReports, 100);
    EXPECT_EQ(nReportsWhileFree, 0);
    EXPECT_EQ(freeAt, std::vector<std::string>{"Downloading via command line\n"});
    ASSERT_FALSE(heldAt.empty());
    EXPECT_EQ(heldAt.front(), "Download starting ");
    EXPECT_EQ(heldAt.back(), "FW update successful\n");
    EXPECT_TRUE(other.DeviceFree()) << "the run let the device go when it ended";
}

// Counts the handles open on the bus at each search.
class CHandleWatchingHost : public CSearchCountingHost {
public:
    CHandleWatchingHost(CSimBus& bus, CClock& clock)
        : CSearchCountingHost(bus, clock), m_bus(bus) {}
    HID_SET OpenSet() override {
        m_handlesAtSearch.push_back(m_bus.OpenHandleCount());
        return CSearchCountingHost::OpenSet();
    }
    std::vector<int> m_handlesAtSearch;

private:
    CSimBus& m_bus;
};

TEST_F(DeviceLockTest, TheDevicesHandlesAreClosedBeforeTheWaitForItsReturn) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CHandleWatchingHost host(m_bus, m_clock);
    const CHostServicesScope services(static_cast<CHidHost&>(host));
    EXPECT_EQ(Run({L"/s"}), 0);
    // The search that finds the device, then the searches after the reset:
    // none of them meets a handle of the device as it was.
    ASSERT_GE(host.m_handlesAtSearch.size(), 2u);
    EXPECT_EQ(host.m_handlesAtSearch.front(), 0);
    EXPECT_TRUE(std::all_of(host.m_handlesAtSearch.begin() + 1, host.m_handlesAtSearch.end(),
                            [](int nHandles) { return nHandles == 0; }))
        << "a search after the reset met open handles";
}

// A host that can open devices but not lock them.
class CNoLockHost : public CSearchCountingHost {
public:
    using CSearchCountingHost::CSearchCountingHost;
    int LockDevice(const std::string&, std::unique_ptr<CDeviceLock>*) override {
        return DEVICE_LOCK_UNAVAILABLE;
    }
};

TEST_F(DeviceLockTest, AHostThatCannotLockUpdatesAsBefore) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CNoLockHost host(m_bus, m_clock);
    const CHostServicesScope services(static_cast<CHidHost&>(host));
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_TRUE(Console().ends_with("FW update successful\n")) << Console();
    EXPECT_NE(m_runtime.m_strDebug.find(L"cannot lock"), std::wstring::npos);
}

} // namespace
