// The device lock: its name, and how a connection takes and lets go of it.
#include <cctype>
#include <string>

#include "firmware/builtin_images.h"
#include "hosts/sim/sim_bus.h"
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
    CHostServicesScope m_services{HOST_SERVICES{
        .pHid = &m_bus, .pClock = &m_clock, .pImages = m_pImages.get(), .pRuntime = &m_runtime}};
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

// A host that can open devices but not lock them.
class CNoLockBus : public CSimBus {
public:
    using CSimBus::CSimBus;
    int LockDevice(const std::string&, std::unique_ptr<CDeviceLock>*) override {
        return DEVICE_LOCK_UNAVAILABLE;
    }
};

TEST(ConnectionLockUnavailable, SaysSoOnTheDebugChannelOnly) {
    CVirtualClock clock;
    CNoLockBus bus(clock);
    CQuietRuntime runtime{L"orvik-update"};
    const CHostServicesScope services(
        HOST_SERVICES{.pHid = &bus, .pClock = &clock, .pRuntime = &runtime});
    bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    CHID hid;
    ASSERT_TRUE(hid.FindDevice());
    EXPECT_EQ(hid.LockDevice(), DEVICE_LOCK_UNAVAILABLE);
    ASSERT_EQ(runtime.m_debug.size(), 1u);
    EXPECT_NE(runtime.m_debug[0].find(L"cannot lock"), std::wstring::npos);
    EXPECT_TRUE(runtime.m_strConsole.empty());
}

} // namespace
