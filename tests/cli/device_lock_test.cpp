// One updater per device on the command line: a device that another
// updater holds is left alone, one that cannot be locked too, the run holds
// its device from its first report to its RESET, and it lets go of the
// device's handles and its lock across the reset.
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

// Calls m_fnOnReport before each report is sent, m_fnOnSearch before each
// search.
class CReportWatchingHost : public CSearchCountingHost {
public:
    using CSearchCountingHost::CSearchCountingHost;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override {
        m_fnOnReport();
        return CSearchCountingHost::SetFeature(hDevice, pBuffer, nLength);
    }
    HID_SET OpenSet() override {
        if (m_fnOnSearch) {
            m_fnOnSearch();
        }
        return CSearchCountingHost::OpenSet();
    }
    std::function<void()> m_fnOnReport;
    std::function<void()> m_fnOnSearch;
};

TEST_F(DeviceLockTest, TheRunHoldsTheDeviceFromItsFirstReportToItsReset) {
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
    // What the run shows while it speaks to the device comes while it holds
    // it; the wait after the reset sends nothing and holds nothing.
    std::vector<std::string> heldAt;
    std::vector<std::string> freeAt;
    m_runtime.m_onConsole = [&](const std::wstring& strText) {
        (other.DeviceFree() ? freeAt : heldAt).push_back(NarrowText(strText));
    };
    bool bFreeInWait = false;
    host.m_fnOnSearch = [&] {
        if (nReports > 0) {
            bFreeInWait = other.DeviceFree();
        }
    };
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_GT(nReports, 100);
    EXPECT_EQ(nReportsWhileFree, 0);
    EXPECT_TRUE(bFreeInWait) << "the wait for the device's return held it";
    EXPECT_EQ(freeAt, (std::vector<std::string>{"Downloading via command line\n",
                                                "FW update successful\n"}));
    ASSERT_FALSE(heldAt.empty());
    EXPECT_EQ(heldAt.front(), "Download starting ");
    EXPECT_EQ(heldAt.back(), "Do NOT disconnect device until download complete!\n");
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

// Whatever cannot be locked is not spoken to: the run ends with the lock's
// own words, never "busy", for there is no other updater to look for.
TEST_F(DeviceLockTest, ADeviceThatCannotBeLockedIsNotSpokenTo) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_locks.SetUnavailable(L"cannot lock /dev/hidraw3: No locks available");
    const std::string strText =
        "Orvik2 device lock not available: cannot lock /dev/hidraw3: No locks available\n";
    const struct {
        const char* pszScenario;
        std::vector<std::wstring> args;
        std::vector<std::string> transcript;
    } cases[] = {
        {"/s",
         {L"/s", L"/log", PathOf("s.log")},
         {"C:Downloading via command line\n", "L:" + strText, "C:" + strText}},
        {"/s /all",
         {L"/s", L"/all", L"/log", PathOf("all.log")},
         {"C:Downloading via command line\n", "L:[SIM0001] " + strText, "C:[SIM0001] " + strText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        m_runtime.m_events.clear();
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_EQ(Transcript(), c.transcript);
        EXPECT_TRUE(m_bus.Record().empty()) << "not even IDENTIFY";
        EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    }
    // Scripts read it as a device that was left alone, and why.
    const std::string strLine =
        "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": null, "
        "\"version_before\": \"2.04\", \"version_after\": null, \"result\": \"busy\", "
        "\"message\": \"Orvik2 device lock not available: cannot lock /dev/hidraw3: No locks "
        "available\"}\n";
    const std::string strSummary =
        "{\"schema\": 2, \"summary\": {\"devices\": 1, \"updated\": 0, \"up_to_date\": 0, "
        "\"not_compatible\": 0, \"successors\": 0, \"failed\": 1}, \"status\": 1, \"reason\": "
        "\"lock_unavailable\", \"notices\": []}\n";
    for (const std::vector<std::wstring>& args :
         {std::vector<std::wstring>{L"/s", L"/json"}, {L"/s", L"/all", L"/json"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        m_runtime.m_events.clear();
        EXPECT_EQ(Run(args), 1);
        EXPECT_EQ(Console(), strLine + strSummary);
        EXPECT_TRUE(m_bus.Record().empty());
    }
}

// Another updater's hold is no fault of the host: busy, and no reason in
// the summary, for the device line says it all.
TEST_F(DeviceLockTest, ScriptsReadABusyDeviceFromItsLine) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    COtherUpdater other;
    ASSERT_EQ(other.Lock(), DEVICE_LOCK_HELD);
    EXPECT_EQ(Run({L"/s", L"/all", L"/json"}), 1);
    EXPECT_EQ(Console(),
              "{\"schema\": 2, \"position\": 1, \"serial\": \"SIM0001\", \"model\": null, "
              "\"version_before\": \"2.04\", \"version_after\": null, \"result\": \"busy\", "
              "\"message\": \"Orvik2 device is busy: another update is running\"}\n"
              "{\"schema\": 2, \"summary\": {\"devices\": 1, \"updated\": 0, \"up_to_date\": "
              "0, \"not_compatible\": 0, \"successors\": 0, \"failed\": 1}, \"status\": 1, "
              "\"reason\": null, \"notices\": []}\n");
    EXPECT_TRUE(m_bus.Record().empty());
}

} // namespace
