// The device lock: its name, and how a connection takes and lets go of it.
#include <cctype>
#include <string>
#include <vector>

#include "firmware/builtin_images.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "tests/device/device_fixture.h"

namespace {

struct NAME_CASE {
    const char* pszScenario;
    std::string strPhysicalKey;
    std::string strInterfaceKey;
    std::string strName;
};

const NAME_CASE g_nameCases[] = {
    {"a Windows device instance", "USB\\VID_1234&PID_1001\\5&2A&0&3", "\\\\?\\hid#x",
     "orvik2-dev-USB%5cVID_1234%26PID_1001%5c5%262A%260%263"},
    {"a sysfs device; the interface is not looked at", "/sys/devices/usb1/1-2", "/dev/hidraw0",
     "orvik2-dev-%2fsys%2fdevices%2fusb1%2f1-2"},
    {"no physical device: the interface names it", "", "\\\\?\\hid#vid_845e",
     "orvik2-if-%5c%5c%3f%5chid%23vid_845e"},
    {"bytes of a detail record", "", std::string("\x08\0\0\0A", 5), "orvik2-if-%08%00%00%00A"},
    {"neither", "", "", "orvik2-if-"},
};

void PrintTo(const NAME_CASE& c, std::ostream* pStream) {
    *pStream << c.pszScenario;
}

class LockNameTest : public ::testing::TestWithParam<NAME_CASE> {};

TEST_P(LockNameTest, NamesThePhysicalDeviceElseTheInterface) {
    const NAME_CASE& c = GetParam();
    EXPECT_EQ(DeviceLockName(c.strPhysicalKey, c.strInterfaceKey), c.strName);
}

INSTANTIATE_TEST_SUITE_P(Keys, LockNameTest, ::testing::ValuesIn(g_nameCases),
                         [](const ::testing::TestParamInfo<NAME_CASE>& info) {
                             return ScenarioTestName(info.param.pszScenario);
                         });

bool IsLockNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' ||
           c == '-';
}

TEST(LockName, ALongKeyIsCutToTheLimitAndEndsInItsHash) {
    const std::string strKey(300, '\\');
    std::string strOther = strKey;
    strOther.back() = '/';
    const std::string strName = DeviceLockName(strKey, "");
    const std::string strOtherName = DeviceLockName(strOther, "");
    EXPECT_LE(strName.size(), DEVICE_LOCK_NAME_MAX);
    EXPECT_TRUE(strName.starts_with("orvik2-dev-%5c%5c"));
    // Two keys that differ only past the cut still get two names.
    EXPECT_NE(strName, strOtherName);
    EXPECT_EQ(strName.substr(0, strName.size() - 16), strOtherName.substr(0, strName.size() - 16));
    for (const std::string& str : {strName, strOtherName}) {
        for (char c : str) {
            EXPECT_TRUE(IsLockNameCharacter(c)) << str;
        }
    }
    // A key that just fits is not cut.
    const std::string strFits(DEVICE_LOCK_NAME_MAX - 11, 'a');
    EXPECT_EQ(DeviceLockName(strFits, ""), "orvik2-dev-" + strFits);
}

// Two connections on one simulated bus, as two updaters in one process.
class ConnectionLockTest : public ::testing::Test {
protected:
    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    std::unique_ptr<CImageSource> m_pImages = CreateBuiltinImageSource();
    CQuietRuntime m_runtime{L"orvik-update"};
    CSimDeviceLocks m_locks;
    CHostServicesScope m_services{HOST_SERVICES{.pHid = &m_bus,
                                                .pClock = &m_clock,
                                                .pImages = m_pImages.get(),
                                                .pRuntime = &m_runtime,
                                                .pLocks = &m_locks}};
};

TEST_F(ConnectionLockTest, OneConnectionAtATimeHoldsADevice) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CHID first;
    CHID second;
    ASSERT_TRUE(first.FindDevice());
    ASSERT_TRUE(second.FindDevice());

    EXPECT_EQ(first.LockDevice(), DEVICE_LOCK_HELD);
    EXPECT_EQ(first.LockDevice(), DEVICE_LOCK_HELD) << "a holder asking again still holds it";
    EXPECT_EQ(second.LockDevice(), DEVICE_LOCK_BUSY);
    first.UnlockDevice();
    EXPECT_EQ(second.LockDevice(), DEVICE_LOCK_HELD);
    EXPECT_EQ(first.LockDevice(), DEVICE_LOCK_BUSY);
    {
        // The end of a connection lets the device go.
        CHID third;
        ASSERT_TRUE(third.FindDevice());
        second.UnlockDevice();
        EXPECT_EQ(third.LockDevice(), DEVICE_LOCK_HELD);
    }
    EXPECT_EQ(first.LockDevice(), DEVICE_LOCK_HELD);
    // A new selection (the device found again, as after its reset) holds
    // nothing until it is locked anew.
    ASSERT_TRUE(first.FindDevice());
    EXPECT_EQ(second.LockDevice(), DEVICE_LOCK_HELD);
    EXPECT_EQ(first.LockDevice(), DEVICE_LOCK_BUSY);
    EXPECT_TRUE(m_bus.Record().empty()) << "locking sends nothing";
}

TEST_F(ConnectionLockTest, TwoDevicesAreLockedApart) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
    CHID first;
    ASSERT_TRUE(first.FindDevice());
    ASSERT_EQ(first.LockDevice(), DEVICE_LOCK_HELD);
    // A connection that selects the second device: the first is taken.
    CHID second;
    m_bus.Interface(0).bRefuseOpen = true;
    ASSERT_TRUE(second.FindDevice());
    EXPECT_EQ(second.m_nMatchedProductId, PRODUCT_ID_B);
    EXPECT_EQ(second.LockDevice(), DEVICE_LOCK_HELD);
}

// A lock seam that answers as told and keeps what it was asked.
class CScriptedLocks : public CDeviceLocks {
public:
    int Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
             std::wstring* pstrReason) override {
        m_strName = target.strName;
        m_detail.assign(static_cast<const std::uint8_t*>(target.pDetail),
                        static_cast<const std::uint8_t*>(target.pDetail) + target.nDetailSize);
        if (m_bGrant) {
            ppLock->reset(new CDeviceLock);
        }
        if (m_pszReason != nullptr) {
            *pstrReason = m_pszReason;
        }
        return m_nResult;
    }
    int m_nResult = DEVICE_LOCK_HELD;
    bool m_bGrant = true;
    const wchar_t* m_pszReason = nullptr;
    std::string m_strName;
    std::vector<std::uint8_t> m_detail;
};

TEST_F(ConnectionLockTest, TheHostIsToldTheSelectedInterfaceAndTheDevicesName) {
    // The update interface is the second of its device: the record must be
    // that one's, not the first listed.
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    m_bus.Interface(0).nUsage = 1;
    m_bus.AddInterface(0, 0);
    CScriptedLocks locks;
    const CHostServicesScope scope(locks);
    CHID hid;
    ASSERT_TRUE(hid.FindDevice());
    ASSERT_EQ(hid.LockDevice(), DEVICE_LOCK_HELD);

    HID_SET hSet = m_bus.OpenSet();
    std::vector<std::uint8_t> selected(m_bus.GetDetailSize(hSet, 1));
    ASSERT_TRUE(
        m_bus.GetDetail(hSet, 1, selected.data(), static_cast<std::uint32_t>(selected.size())));
    m_bus.CloseSet(hSet);
    EXPECT_EQ(locks.m_detail, selected);
    EXPECT_EQ(locks.m_strName, DeviceLockName(hid.m_strPhysicalKey, hid.m_strInterfaceKey));
}

// Whatever a host cannot lock, the connection does not hold, and says why.
TEST(ConnectionLockUnavailable, NothingIsHeldAndTheReasonIsKept) {
    const struct {
        const char* pszScenario;
        bool bSeam;
        int nResult;
        bool bGrant;
        const wchar_t* pszReason;
        const wchar_t* pszWant;
    } cases[] = {
        {"the host says why", true, DEVICE_LOCK_UNAVAILABLE, false,
         L"cannot lock /dev/hidraw3: No locks available",
         L"cannot lock /dev/hidraw3: No locks available"},
        {"the host says nothing", true, DEVICE_LOCK_UNAVAILABLE, false, nullptr,
         L"the host gave no reason"},
        {"held, but no hold given", true, DEVICE_LOCK_HELD, false, nullptr,
         L"the host gave no reason"},
        {"an answer of no known kind, with a hold", true, 7, true, nullptr,
         L"the host gave no reason"},
        {"no lock seam at all", false, 0, false, nullptr, L"this host has no device lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        CVirtualClock clock;
        CSimBus bus(clock);
        CQuietRuntime runtime{L"orvik-update"};
        CScriptedLocks locks;
        locks.m_nResult = c.nResult;
        locks.m_bGrant = c.bGrant;
        locks.m_pszReason = c.pszReason;
        const CHostServicesScope services(HOST_SERVICES{.pHid = &bus,
                                                        .pClock = &clock,
                                                        .pRuntime = &runtime,
                                                        .pLocks = c.bSeam ? &locks : nullptr});
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        CHID hid;
        ASSERT_TRUE(hid.FindDevice());
        std::wstring strReason;
        EXPECT_EQ(hid.LockDevice(&strReason), DEVICE_LOCK_UNAVAILABLE);
        EXPECT_EQ(strReason, c.pszWant);
        EXPECT_EQ(hid.m_pDeviceLock, nullptr);
        EXPECT_TRUE(runtime.m_strConsole.empty());
    }
}

TEST_F(ConnectionLockTest, NoSelectionNothingToLock) {
    CHID hid;
    std::wstring strReason;
    EXPECT_EQ(hid.LockDevice(&strReason), DEVICE_LOCK_UNAVAILABLE);
    EXPECT_EQ(strReason, L"no device selected");
}

} // namespace
