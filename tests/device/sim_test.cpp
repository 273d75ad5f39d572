// CHID against the simulated bus: a device model that really takes the
// image, so an update is proven by its flash and its identity after RESET.
#include <cwctype>
#include <latch>
#include <optional>
#include <thread>

#include "firmware/builtin_images.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_orvik2.h"
#include "hosts/sim/sim_power.h"
#include "tests/device/device_fixture.h"

namespace {

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_services.emplace(HOST_SERVICES{.pHid = &m_bus,
                                         .pClock = &m_clock,
                                         .pImages = m_pImages.get(),
                                         .pRuntime = &m_runtime,
                                         .pPower = &m_power});
    }
    void TearDown() override {
        m_pHid.reset();
        m_services.reset();
    }

    std::vector<std::uint8_t> BuiltinImage(std::uint16_t nId) {
        const std::uint8_t* pData = nullptr;
        std::uint32_t nSize = 0;
        EXPECT_TRUE(m_pImages->FindResource(nId, L"BIN", &pData, &nSize));
        return pData == nullptr ? std::vector<std::uint8_t>{}
                                : std::vector<std::uint8_t>(pData, pData + nSize);
    }

    // Calls DownloadNextBlock until it stops; the number of calls and the
    // last result.
    std::pair<int, int> RunTransfer() {
        int nCalls = 0;
        int nResult = 0;
        while (nResult == 0 && nCalls < 10000) {
            nResult = m_pHid->DownloadNextBlock();
            ++nCalls;
            m_clock.Pause(10);
        }
        return {nCalls, nResult};
    }

    bool SawCommand(std::uint8_t byCommand) const {
        for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
            if (call.bSet && call.buffer[1] == byCommand) {
                return true;
            }
        }
        return false;
    }

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    std::unique_ptr<CImageSource> m_pImages = CreateBuiltinImageSource();
    CQuietRuntime m_runtime{L"orvik-update"};
    CSimPower m_power;
    std::unique_ptr<CHID> m_pHid = std::make_unique<CHID>();
    std::optional<CHostServicesScope> m_services;
};

struct VARIANT_CASE {
    const char* pszName;
    std::uint16_t nProductId;
    int nType;
    std::uint16_t nImageId;
};

class SimUpdateTest : public SimTest, public ::testing::WithParamInterface<VARIANT_CASE> {};

TEST_P(SimUpdateTest, UpdatesAndFindsTheDeviceAgainAtTheNewVersion) {
    const VARIANT_CASE& v = GetParam();
    m_bus.AddOtherVendor(0x845E, 0x0001, 2);
    const int nDevice = m_bus.AddOrvik2(v.nProductId, 0x0204);
    CHID& hid = *m_pHid;
    ASSERT_NE(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_nVersion, 0x0204);
    EXPECT_EQ(hid.QueryDeviceType(), v.nType);

    ASSERT_EQ(hid.StartDownload(v.nType), 0);
    const std::vector<std::uint8_t> image = BuiltinImage(v.nImageId);
    const auto [nCalls, nResult] = RunTransfer();
    EXPECT_EQ(nResult, DOWNLOAD_DONE);
    EXPECT_EQ(nCalls, static_cast<int>((image.size() + 31) / 32));

    const CSimOrvik2& device = m_bus.Orvik2(nDevice);
    EXPECT_TRUE(device.HasValidImage());
    EXPECT_EQ(device.ResetCount(), 1);
    ASSERT_GE(device.Flash().size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), device.Flash().begin()));

    // The device is away for a while after its reset.
    m_clock.Pause(2000);
    bool bBack = false;
    for (int nTry = 0; nTry < 50 && !bBack; ++nTry) {
        m_clock.Pause(100);
        bBack = hid.FindDevice() != 0;
    }
    ASSERT_TRUE(bBack);
    EXPECT_EQ(hid.m_nVersion, FW_VERSION_CURRENT);
    EXPECT_EQ(hid.m_nMatchedProductId, v.nProductId);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
    EXPECT_EQ(m_power.Requests(), (std::vector<bool>{true, false}));
}

INSTANTIATE_TEST_SUITE_P(
    Sim, SimUpdateTest,
    ::testing::Values(VARIANT_CASE{"Orvik2A", PRODUCT_ID_A, DEVICE_TYPE_A, IDR_FIRMWARE_A},
                      VARIANT_CASE{"Orvik2B", PRODUCT_ID_B, DEVICE_TYPE_B, IDR_FIRMWARE_B}),
    [](const ::testing::TestParamInfo<VARIANT_CASE>& info) { return info.param.pszName; });

TEST_F(SimTest, SuccessorIsRecognisedAndNotStarted) {
    m_bus.AddOrvik3(0x0301);
    ASSERT_NE(m_pHid->FindDevice(), 0);
    EXPECT_EQ(m_pHid->QueryDeviceType(), DEVICE_TYPE_SUCCESSOR);
    EXPECT_EQ(m_pHid->StartDownload(DEVICE_TYPE_SUCCESSOR), START_NO_IMAGE);
    EXPECT_FALSE(SawCommand(CMD_START));
}

struct SIM_FAULT_CASE {
    const char* pszName;
    SIM_FAULTS faults;
    int nStartResult;
    int nFailingCall; // 1-based; 0 when the start already fails
    int nResult;
};

SIM_FAULTS RefuseAt(std::uint32_t nBlock, std::uint8_t byStatus) {
    SIM_FAULTS faults;
    faults.nRefuseBlock = nBlock;
    faults.byRefuseStatus = byStatus;
    return faults;
}

class SimFaultTest : public SimTest, public ::testing::WithParamInterface<SIM_FAULT_CASE> {};

TEST_P(SimFaultTest, StopsWithoutResettingTheDevice) {
    const SIM_FAULT_CASE& c = GetParam();
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0203, c.faults);
    ASSERT_NE(m_pHid->FindDevice(), 0);

    ASSERT_EQ(m_pHid->StartDownload(DEVICE_TYPE_A), c.nStartResult);
    if (c.nStartResult == 0) {
        const auto [nCalls, nResult] = RunTransfer();
        EXPECT_EQ(nCalls, c.nFailingCall);
        EXPECT_EQ(nResult, c.nResult);
    }
    EXPECT_EQ(m_pHid->m_nState, DL_IDLE);
    EXPECT_EQ(m_pHid->m_pImage, nullptr);
    EXPECT_EQ(m_bus.Orvik2(nDevice).ResetCount(), 0);
    EXPECT_FALSE(SawCommand(CMD_RESET));
    EXPECT_EQ(m_pHid->DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_FALSE(m_power.KeptAwake());
}

SIM_FAULT_CASE Case(const char* pszName, int nStartResult, int nFailingCall, int nResult,
                    void (*pSet)(SIM_FAULTS&)) {
    SIM_FAULT_CASE c{pszName, {}, nStartResult, nFailingCall, nResult};
    pSet(c.faults);
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SimFaultTest,
    ::testing::Values(
        SIM_FAULT_CASE{"RefusesBlock30With85", RefuseAt(29, 0x85), 0, 30, -123},
        Case("BadReplyAtBlock4", 0, 4, DOWNLOAD_BAD_REPLY,
             [](SIM_FAULTS& f) { f.nBadReplyBlock = 3; }),
        // No reply leaves the request in the buffer: its length reads as the status.
        Case("NoReplyAtBlock1", 0, 1, 32, [](SIM_FAULTS& f) { f.nNoReplyBlock = 0; }),
        Case("UnpluggedAtBlock41", 0, 41, 32, [](SIM_FAULTS& f) { f.nUnplugBlock = 40; }),
        Case("EndOfDataRefused", 0, 187, 3, [](SIM_FAULTS& f) { f.byEodStatus = 0x03; }),
        Case("StartNak", START_NOT_ACKNOWLEDGED, 0, 0, [](SIM_FAULTS& f) { f.bStartNak = true; }),
        Case("BlockSizeZero", START_BAD_BLOCK_SIZE, 0, 0, [](SIM_FAULTS& f) { f.nBlockSize = 0; }),
        Case("BlockSize36", START_BAD_BLOCK_SIZE, 0, 0, [](SIM_FAULTS& f) { f.nBlockSize = 36; }),
        Case("CapacityOneBelow", START_TOO_LARGE, 0, 0, [](SIM_FAULTS& f) { f.nCapacity = 5963; })),
    [](const ::testing::TestParamInfo<SIM_FAULT_CASE>& info) { return info.param.pszName; });

TEST_F(SimTest, SelectsTheUsageZeroInterfaceListedAfterOthers) {
    m_bus.AddOtherVendor(0x845E, 0x0001, 2);
    m_bus.AddOtherVendor(0x845E, 0x0002, 6);
    const int nDevice =
        m_bus.AddDevice(std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, PRODUCT_ID_B, 0x0203), 1);
    const int nUpdate = m_bus.AddInterface(nDevice, 0);
    m_bus.Interface(nUpdate).failOpens = {2};

    ASSERT_NE(m_pHid->FindDevice(), 0);
    EXPECT_EQ(m_pHid->m_hControl, HID_INVALID_HANDLE);
    ASSERT_EQ(m_runtime.m_debug.size(), 1u);
    EXPECT_EQ(m_runtime.m_debug[0].rfind(L"CreateFile Control: ", 0), 0u);
    EXPECT_FALSE(std::iswspace(m_runtime.m_debug[0].back()));
    EXPECT_EQ(m_bus.OpenHandleCount(), 1);

    // The one handle carries the exchanges.
    m_bus.ClearRecord();
    EXPECT_EQ(m_pHid->QueryDeviceType(), DEVICE_TYPE_B);
    ASSERT_EQ(m_bus.Record().size(), 2u);
    EXPECT_EQ(m_bus.Record()[0].nInterface, nUpdate);
    EXPECT_TRUE(m_bus.Record()[1].bOk);
    EXPECT_EQ(m_bus.Record()[1].buffer[1], CMD_IDENTIFY);
}

// A connection waiting for the device it updated passes over another
// Orvik2 listed before it: identity and handle both come from the awaited
// interface, and without it nothing is selected.
TEST_F(SimTest, AwaitedInterfaceIsTheOnlyOneConsidered) {
    const int nOther = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    const int nUpdated = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0203);
    CHID& hid = *m_pHid;

    m_bus.Device(nOther).Unplug();
    ASSERT_TRUE(hid.FindDevice());
    const std::string strUpdated = hid.m_strInterfaceKey;
    ASSERT_FALSE(strUpdated.empty());
    m_bus.Device(nOther).Plug();

    hid.m_strWantedInterface = strUpdated;
    ASSERT_TRUE(hid.FindDevice());
    EXPECT_EQ(hid.m_nVersion, 0x0203);
    EXPECT_EQ(hid.m_strInterfaceKey, strUpdated);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);

    m_bus.Device(nUpdated).Unplug();
    EXPECT_FALSE(hid.FindDevice());
    EXPECT_EQ(hid.m_nVersion, 0);

    hid.m_strWantedInterface.clear();
    ASSERT_TRUE(hid.FindDevice());
    EXPECT_EQ(hid.m_nVersion, 0x0205);
    EXPECT_NE(hid.m_strInterfaceKey, strUpdated);
}

// Connections of four devices list and search at once, as the threads of
// /all do, over interfaces that interleave: each walk of its own snapshot
// sees every device at its own version, each bound search selects its own
// device's update interface, and no set or stray handle is left.
TEST_F(SimTest, SeveralConnectionsListAndSearchAtOnce) {
    constexpr int DEVICES = 4;
    constexpr int ROUNDS = 40;
    std::vector<int> updateInterfaces(DEVICES);
    for (int d = 0; d < DEVICES; ++d) {
        m_bus.AddDevice(std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, PRODUCT_ID_A,
                                                     static_cast<std::uint16_t>(0x0200 + d)),
                        6);
    }
    // The update interfaces last, the last device's first.
    for (int d = DEVICES - 1; d >= 0; --d) {
        updateInterfaces[d] = m_bus.AddInterface(d, 0);
    }
    const std::vector<FAMILY_DEVICE> listed = m_pHid->ListDevices();
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(DEVICES));

    std::vector<std::unique_ptr<CHID>> connections;
    std::vector<std::vector<std::string>> faults(DEVICES);
    std::vector<std::thread> threads;
    std::latch start(DEVICES);
    for (int d = 0; d < DEVICES; ++d) {
        connections.push_back(std::make_unique<CHID>());
    }
    for (int d = 0; d < DEVICES; ++d) {
        threads.emplace_back([&, d] {
            CHID& hid = *connections[d];
            // The listing gives the last device first.
            const std::string strKey = listed[DEVICES - 1 - d].strKey;
            hid.m_strWantedDevice = strKey;
            start.arrive_and_wait();
            CHID lister;
            for (int nRound = 0; nRound < ROUNDS; ++nRound) {
                const std::vector<FAMILY_DEVICE> devices = lister.ListDevices();
                bool bListedWhole = devices.size() == static_cast<std::size_t>(DEVICES);
                for (std::size_t i = 0; bListedWhole && i < devices.size(); ++i) {
                    bListedWhole = devices[i].nVersion == 0x0200 + DEVICES - 1 - int(i);
                }
                if (!bListedWhole) {
                    faults[d].push_back("a listing of round " + std::to_string(nRound));
                }
                if (hid.FindDevice() == 0 || hid.m_nVersion != 0x0200 + d ||
                    hid.SelectedDeviceKey() != strKey) {
                    faults[d].push_back("the search of round " + std::to_string(nRound));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int d = 0; d < DEVICES; ++d) {
        EXPECT_EQ(faults[d], std::vector<std::string>{}) << "device " << d;
    }
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
    // Each connection holds its selection and the second handle on it.
    EXPECT_EQ(m_bus.OpenHandleCount(), 2 * DEVICES);
    m_bus.ClearRecord();
    for (int d = 0; d < DEVICES; ++d) {
        EXPECT_EQ(connections[d]->QueryDeviceType(), DEVICE_TYPE_A);
        EXPECT_EQ(m_bus.Record().back().nInterface, updateInterfaces[d]);
    }
    connections.clear();
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
}

} // namespace
