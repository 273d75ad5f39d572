// ListDevices over interface layouts: each physical device that lists an
// update interface once, in the order of its first update interface, with
// its serial; and a connection bound to one of them, which considers that
// device's interfaces alone.
#include <cstring>

#include "tests/device/device_fixture.h"

namespace {

constexpr std::uint16_t OTHER_VENDOR = 0x845E;

// The interface as one of the named physical device's, with its serial.
LAYOUT_INTERFACE Of(const char* pszDevice, LAYOUT_INTERFACE row, const char16_t* pszSerial) {
    row.strDevice = pszDevice;
    row.iface.strSerialNumber = pszSerial;
    return row;
}

struct LISTED {
    std::wstring strSerial;
    int nProductId;
    int nVersion;
    int nUpdateInterface; // the interface a connection bound to it selects
};

struct LIST_CASE {
    const char* pszName;
    std::vector<LAYOUT_INTERFACE> interfaces;
    std::vector<LISTED> listed;
};

std::vector<LIST_CASE> ListCases() {
    auto unreadable = Of("X", FamilyInterface(PRODUCT_ID_B, 0x0203), u"SN-X");
    unreadable.iface.bNoManufacturer = true;
    unreadable.iface.bNoProduct = true;
    unreadable.iface.bNoSerialNumber = true;
    auto unopenable = Of("X", FamilyInterface(PRODUCT_ID_B, 0x0203), u"SN-X");
    unopenable.iface.nMaxOpen = 0;
    return {
        {"nothing attached", {}, {}},
        {"another vendor's device and a family device without an update interface",
         {Of("M", OtherInterface(OTHER_VENDOR, 0x0001, 0), u"MOUSE"),
          Of("X", FamilyInterface(PRODUCT_ID_A, 0x0204, 1), u"SN-X")},
         {}},
        // X's keyboard interface, Y's update interface, X's update interface:
        // Y is listed first, X's identity and serial come from its first
        // interface.
        {"two devices interleaved",
         {Of("X", FamilyInterface(PRODUCT_ID_B, 0x0203, 6), u"SN-X"),
          Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0204, 0), u"SN-Y"),
          Of("X", FamilyInterface(PRODUCT_ID_B, 0x0205, 0), u"wrong")},
         {{L"SN-Y", PRODUCT_ID_A, 0x0204, 1}, {L"SN-X", PRODUCT_ID_B, 0x0203, 2}}},
        {"a device with two update interfaces is listed once",
         {Of("X", FamilyInterface(PRODUCT_ID_A, 0x0202, 0), u"SN-X"),
          Of("X", FamilyInterface(PRODUCT_ID_A, 0x0202, 0), u"SN-X")},
         {{L"SN-X", PRODUCT_ID_A, 0x0202, 0}}},
        {"a host that cannot name devices: each interface is a device",
         {Of("", FamilyInterface(PRODUCT_ID_A, 0x0204, 0), u"SAME"),
          Of("", FamilyInterface(PRODUCT_ID_B, 0x0203, 0), u"SAME")},
         {{L"SAME", PRODUCT_ID_A, 0x0204, 0}, {L"SAME", PRODUCT_ID_B, 0x0203, 1}}},
        {"no serial, and strings that cannot be read",
         {Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0204, 0)), unreadable},
         {{L"", PRODUCT_ID_A, 0x0204, 0}, {L"", PRODUCT_ID_B, 0x0203, 1}}},
        {"an interface that will not open is passed over",
         {unopenable, Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0204, 0), u"SN-Y")},
         {{L"SN-Y", PRODUCT_ID_A, 0x0204, 1}}},
    };
}

void PrintTo(const LIST_CASE& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class ListTest : public DeviceTest, public ::testing::WithParamInterface<LIST_CASE> {};

TEST_P(ListTest, ListsEachDeviceOnceAndBindsAConnectionToIt) {
    const LIST_CASE& c = GetParam();
    Place(c.interfaces);

    const std::vector<FAMILY_DEVICE> devices = Hid().ListDevices();
    ASSERT_EQ(devices.size(), c.listed.size());
    // A listing holds nothing and says nothing to any device.
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
    EXPECT_TRUE(m_bus.Record().empty());
    EXPECT_EQ(Hid().m_hDevice, HID_HANDLE_NONE);

    for (std::size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(i);
        const LISTED& listed = c.listed[i];
        EXPECT_EQ(devices[i].strSerial, listed.strSerial);
        EXPECT_EQ(devices[i].nProductId, listed.nProductId);
        EXPECT_EQ(devices[i].nVersion, listed.nVersion);
        for (std::size_t k = 0; k < i; ++k) {
            EXPECT_NE(devices[i].strKey, devices[k].strKey);
        }

        CHID bound;
        bound.m_strWantedDevice = devices[i].strKey;
        ASSERT_NE(bound.FindDevice(), 0);
        EXPECT_EQ(m_bus.InterfaceOf(bound.m_hDevice), listed.nUpdateInterface);
        EXPECT_EQ(bound.m_nVersion, listed.nVersion);
        EXPECT_EQ(bound.m_nProductId, listed.nProductId);
    }
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, ListTest, ::testing::ValuesIn(ListCases()),
                         [](const ::testing::TestParamInfo<LIST_CASE>& info) {
                             return ScenarioTestName(info.param.pszName);
                         });

using BoundTest = DeviceTest;

// Two connections bound to two devices whose interfaces interleave: each
// holds its own device's interface, the other device is never opened by it,
// and once its device is gone it finds nothing, even with the other present.
TEST_F(BoundTest, EachConnectionKeepsToItsDevice) {
    Place({Of("X", FamilyInterface(PRODUCT_ID_B, 0x0203, 1), u"SN-X"),
           Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0204, 0), u"SN-Y"),
           Of("X", FamilyInterface(PRODUCT_ID_B, 0x0203, 0), u"SN-X")});
    const std::vector<FAMILY_DEVICE> devices = Hid().ListDevices();
    ASSERT_EQ(devices.size(), 2u);

    CHID hidY;
    CHID hidX;
    hidY.m_strWantedDevice = devices[0].strKey;
    hidX.m_strWantedDevice = devices[1].strKey;
    // Every interface is opened to see whose it is; only X's own one is
    // held, the second open included.
    const std::size_t nOpensBefore = m_bus.OpenRecord().size();
    ASSERT_NE(hidX.FindDevice(), 0);
    const std::vector<int> opens = m_bus.OpenRecord();
    EXPECT_EQ(
        std::vector<int>(opens.begin() + static_cast<std::ptrdiff_t>(nOpensBefore), opens.end()),
        (std::vector<int>{0, 1, 2, 2}));
    ASSERT_NE(hidY.FindDevice(), 0);
    EXPECT_EQ(m_bus.InterfaceOf(hidY.m_hDevice), 1);
    EXPECT_EQ(m_bus.InterfaceOf(hidX.m_hDevice), 2);
    EXPECT_EQ(hidX.m_nVersion, 0x0203);
    EXPECT_EQ(hidY.m_nVersion, 0x0204);
    EXPECT_EQ(m_bus.OpenHandleCount(), 4);

    // X leaves and another family device Z takes its place: X's connection
    // finds nothing and records no identity.
    m_bus.Device(DeviceNamed("X")).Unplug();
    Place({Of("Z", FamilyInterface(PRODUCT_ID_B, 0x0203, 1), u"SN-Z"),
           Of("Z", FamilyInterface(PRODUCT_ID_B, 0x0203, 0), u"SN-Z")});
    EXPECT_EQ(hidX.FindDevice(), 0);
    EXPECT_EQ(hidX.m_nVersion, 0);
    EXPECT_EQ(hidX.m_nVendorId, 0);
    EXPECT_NE(hidY.FindDevice(), 0);
}

// The serial as the core holds it: UTF-16LE up to a zero unit, the buffer's
// end or 126 units, pairs joined into one character where wide text is
// UTF-32, a lone surrogate kept.
TEST(DeviceSerial, DecodedWithinItsBounds) {
    const auto Bytes = [](const std::u16string& str) {
        std::vector<std::uint8_t> bytes;
        for (char16_t ch : str) {
            bytes.push_back(static_cast<std::uint8_t>(ch & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(ch >> 8));
        }
        return bytes;
    };
    const std::wstring strSmile = sizeof(wchar_t) == 2
                                      ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                      : std::wstring{wchar_t(0x1F600)};
    const auto Unit = [](unsigned nUnit) { return static_cast<wchar_t>(nUnit); };
    const struct {
        const char* pszName;
        std::vector<std::uint8_t> bytes;
        std::wstring strExpected;
    } cases[] = {
        {"ends at the zero unit", Bytes(u"SN-1\0junk"), L"SN-1"},
        {"ends at the buffer", Bytes(u"ABC"), L"ABC"},
        {"an odd byte at the end is no unit", {'A', 0, 'B'}, L"A"},
        {"Latin-1 and beyond", Bytes(u"\u00e9\u4e2d"), L"\u00e9\u4e2d"},
        {"a pair", Bytes(u"x\U0001F600"), L"x" + strSmile},
        // Kept, so that no two serials read alike.
        {"a lone high surrogate",
         Bytes(u"a\xD83D"
               u"b"),
         {L'a', Unit(0xD83D), L'b'}},
        {"a lone low surrogate", Bytes(u"\xDE00"), {Unit(0xDE00)}},
        {"a pair cut by the end", Bytes(u"a\xD83D"), {L'a', Unit(0xD83D)}},
        {"at most 126 units", Bytes(std::u16string(200, u'7')), std::wstring(126, L'7')},
        {"empty", {}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(DecodeDeviceSerial(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())),
                  c.strExpected);
    }
    EXPECT_EQ(DecodeDeviceSerial(nullptr, 10), L"");
}

} // namespace
