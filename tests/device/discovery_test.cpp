// FindDevice over interface layouts: what is opened, what is selected, what
// identity is recorded, which handles stay open and what the debug channel
// hears.
#include <cctype>
#include <cstring>

#include "tests/device/device_fixture.h"

namespace {

constexpr std::uint16_t OTHER_VENDOR = 0x845E;

struct LAYOUT_CASE {
    const char* pszName;
    std::vector<LAYOUT_INTERFACE> interfaces = {};
    bool bFound = false;
    int nVersion = 0;             // also tells whether an identity was recorded (non-zero)
    int nProductId = 0;           // recorded with the identity
    std::vector<int> opened = {}; // positions, one per successful open
    int nSelected = -1;           // interface behind m_hDevice; -1 for none
    bool bControlOpen = false;
    std::vector<std::wstring> debug = {};
};

LAYOUT_INTERFACE With(LAYOUT_INTERFACE row, bool SIM_INTERFACE::*pFlag) {
    row.iface.*pFlag = true;
    return row;
}

LAYOUT_INTERFACE MaxOpen(LAYOUT_INTERFACE row, int nMaxOpen) {
    row.iface.nMaxOpen = nMaxOpen;
    return row;
}

std::vector<LAYOUT_CASE> LayoutCases() {
    const auto familyA = FamilyInterface(PRODUCT_ID_A, 0x0204);
    const auto familyB = FamilyInterface(PRODUCT_ID_B, 0x0203);
    return {
        {.pszName = "no interface"},
        {.pszName = "other vendors only",
         .interfaces = {OtherInterface(OTHER_VENDOR, 0x0001, 2),
                        OtherInterface(OTHER_VENDOR, 0x0002, 0)},
         .opened = {0, 1}},
        {.pszName = "family vendor, another product",
         .interfaces = {OtherInterface(DEVICE_VENDOR_ID, 0x1003, 0)},
         .opened = {0}},
        {.pszName = "other vendor's product ID of the family",
         .interfaces = {OtherInterface(OTHER_VENDOR, PRODUCT_ID_A, 0)},
         .opened = {0}},
        {.pszName = "update interface after other interfaces",
         .interfaces = {OtherInterface(OTHER_VENDOR, 0x0001, 2),
                        FamilyInterface(PRODUCT_ID_A, 0x0203, 1),
                        FamilyInterface(PRODUCT_ID_A, 0x0204, 0),
                        FamilyInterface(PRODUCT_ID_B, 0x0201, 0)},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_A,
         .opened = {0, 1, 2, 2},
         .nSelected = 2,
         .bControlOpen = true},
        {.pszName = "family device without usage 0, then another vendor",
         .interfaces = {FamilyInterface(PRODUCT_ID_B, 0x0201, 1),
                        FamilyInterface(PRODUCT_ID_B, 0x0201, 6),
                        OtherInterface(OTHER_VENDOR, 0x0001, 0)},
         .nVersion = 0x0201,
         .nProductId = PRODUCT_ID_B,
         .opened = {0, 1, 2}},
        {.pszName = "no collection description is not an update interface",
         .interfaces = {With(familyA, &SIM_INTERFACE::bNoCaps)},
         .nVersion = 0x0204,
         .nProductId = PRODUCT_ID_A,
         .opened = {0}},
        {.pszName = "an interface that won't open",
         .interfaces = {MaxOpen(familyA, 0), familyB},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_B,
         .opened = {1, 1},
         .nSelected = 1,
         .bControlOpen = true,
         .debug = {L"CreateFile: Access is denied."}},
        {.pszName = "a detail record that cannot be fetched",
         .interfaces = {With(familyA, &SIM_INTERFACE::bNoDetail), familyB},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_B,
         .opened = {1, 1},
         .nSelected = 1,
         .bControlOpen = true,
         .debug = {L"SetupDiGetDeviceInterfaceDetail: The system cannot find the file "
                   L"specified."}},
        {.pszName = "a detail record without a size",
         .interfaces = {With(familyA, &SIM_INTERFACE::bNoDetailSize), familyB},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_B,
         .opened = {1, 1},
         .nSelected = 1,
         .bControlOpen = true,
         .debug = {L"SetupDiGetDeviceInterfaceDetail: The system cannot find the file "
                   L"specified."}},
        {.pszName = "attributes that cannot be read",
         .interfaces = {With(familyA, &SIM_INTERFACE::bNoAttributes), familyB},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_B,
         .opened = {0, 1, 1},
         .nSelected = 1,
         .bControlOpen = true},
        // Two devices listed interleaved: X's other interface, Y's update
        // interface, X's update interface. Y is selected, so Y's identity
        // is recorded, never X's.
        {.pszName = "two devices interleaved, the update interface's own device named",
         .interfaces = {Of("X", FamilyInterface(PRODUCT_ID_B, 0x0204, 1)),
                        Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0100, 0)),
                        Of("X", FamilyInterface(PRODUCT_ID_B, 0x0204, 0))},
         .bFound = true,
         .nVersion = 0x0100,
         .nProductId = PRODUCT_ID_A,
         .opened = {0, 1, 1},
         .nSelected = 1,
         .bControlOpen = true},
        {.pszName = "two devices interleaved, the selected device's first interface speaks",
         .interfaces = {Of("X", FamilyInterface(PRODUCT_ID_B, 0x0204, 1)),
                        Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0203, 1)),
                        Of("Y", FamilyInterface(PRODUCT_ID_A, 0x0204, 0))},
         .bFound = true,
         .nVersion = 0x0203,
         .nProductId = PRODUCT_ID_A,
         .opened = {0, 1, 2, 2},
         .nSelected = 2,
         .bControlOpen = true},
        {.pszName = "a host that cannot name devices, each interface its own",
         .interfaces = {Of("", FamilyInterface(PRODUCT_ID_B, 0x0204, 1)),
                        Of("", FamilyInterface(PRODUCT_ID_A, 0x0100, 0))},
         .bFound = true,
         .nVersion = 0x0100,
         .nProductId = PRODUCT_ID_A,
         .opened = {0, 1, 1},
         .nSelected = 1,
         .bControlOpen = true},
        {.pszName = "a second open that fails",
         .interfaces = {MaxOpen(familyA, 1)},
         .bFound = true,
         .nVersion = 0x0204,
         .nProductId = PRODUCT_ID_A,
         .opened = {0},
         .nSelected = 0,
         .debug = {L"CreateFile Control: Access is denied."}},
    };
}

class LayoutTest : public DeviceTest, public ::testing::WithParamInterface<LAYOUT_CASE> {};

TEST_P(LayoutTest, SelectsRecordsAndCloses) {
    const LAYOUT_CASE& c = GetParam();
    Place(c.interfaces);
    CHID& hid = Hid();

    EXPECT_EQ(hid.FindDevice() != 0, c.bFound);
    EXPECT_EQ(hid.m_nVersion, c.nVersion);
    EXPECT_EQ(hid.m_nVendorId, c.nVersion != 0 ? DEVICE_VENDOR_ID : 0);
    EXPECT_EQ(hid.m_nProductId, c.nProductId);
    // The strings come from the same interface as the version.
    if (c.nVersion != 0) {
        EXPECT_STREQ(hid.m_szProduct, c.nProductId == PRODUCT_ID_A ? "Orvik2-A" : "Orvik2-B");
    }
    EXPECT_EQ(m_bus.OpenRecord(), c.opened);
    EXPECT_EQ(m_runtime.m_debug, c.debug);
    EXPECT_EQ(m_runtime.m_strConsole, L"");

    if (c.nSelected >= 0) {
        EXPECT_EQ(m_bus.InterfaceOf(hid.m_hDevice), c.nSelected);
        EXPECT_EQ(hid.m_nMatchedProductId, c.interfaces[c.nSelected].iface.nProductId.value_or(0));
        EXPECT_EQ(hid.m_nInputReportLength, 65u);
        EXPECT_EQ(hid.m_nOutputReportLength, 33u);
    } else {
        EXPECT_EQ(hid.m_hDevice, HID_HANDLE_NONE);
    }
    if (c.bControlOpen) {
        EXPECT_EQ(m_bus.InterfaceOf(hid.m_hControl), c.nSelected);
    } else if (c.nSelected >= 0) {
        EXPECT_EQ(hid.m_hControl, HID_INVALID_HANDLE);
    }
    // Only the selected interface's handles outlive the walk.
    EXPECT_EQ(m_bus.OpenHandleCount(), (c.nSelected >= 0 ? 1 : 0) + (c.bControlOpen ? 1 : 0));
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
    EXPECT_EQ(hid.m_hCandidate, HID_HANDLE_NONE);
    EXPECT_EQ(hid.m_pDetail, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Discovery, LayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LAYOUT_CASE>& info) {
                             std::string strName;
                             for (const char* p = info.param.pszName; *p != 0; ++p) {
                                 strName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return strName;
                         });

using DiscoveryTest = DeviceTest;

TEST_F(DiscoveryTest, NoSetOfInterfacesFindsNothing) {
    Place({FamilyInterface(PRODUCT_ID_A, 0x0204)});
    m_bus.RefuseSnapshots(true);
    EXPECT_EQ(Hid().FindDevice(), 0);
    EXPECT_TRUE(m_bus.OpenRecord().empty());
    EXPECT_EQ(Hid().m_nVersion, 0);
}

TEST_F(DiscoveryTest, SecondCallReplacesAndClosesTheHeldHandles) {
    Place({FamilyInterface(PRODUCT_ID_A, 0x0204)});
    CHID& hid = Hid();
    ASSERT_NE(hid.FindDevice(), 0);
    const HID_HANDLE hFirstDevice = hid.m_hDevice;
    const HID_HANDLE hFirstControl = hid.m_hControl;

    ASSERT_NE(hid.FindDevice(), 0);
    EXPECT_NE(hid.m_hDevice, hFirstDevice);
    EXPECT_NE(hid.m_hControl, hFirstControl);
    EXPECT_EQ(m_bus.InterfaceOf(hid.m_hDevice), 0);
    EXPECT_EQ(m_bus.InterfaceOf(hFirstDevice), -1);
    EXPECT_EQ(m_bus.InterfaceOf(hFirstControl), -1);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);
    EXPECT_EQ(hid.m_nVersion, 0x0204);
}

TEST_F(DiscoveryTest, AnEnumerationThatFindsNothingKeepsHandlesAndClearsIdentity) {
    Place({FamilyInterface(PRODUCT_ID_B, 0x0204)});
    CHID& hid = Hid();
    ASSERT_NE(hid.FindDevice(), 0);
    const HID_HANDLE hDevice = hid.m_hDevice;

    // The device resets and is not back yet; another vendor's is there.
    m_bus.Device(DeviceNamed("device 1")).Unplug();
    Place({Of("mouse", OtherInterface(OTHER_VENDOR, 0x0001, 0))});
    EXPECT_EQ(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_hDevice, hDevice);
    EXPECT_EQ(m_bus.InterfaceOf(hDevice), 0);
    EXPECT_EQ(hid.m_nVersion, 0);
    EXPECT_EQ(hid.m_nVendorId, 0);
    EXPECT_EQ(hid.m_nProductId, 0);
    EXPECT_EQ(hid.m_nMatchedProductId, PRODUCT_ID_B);
}

TEST_F(DiscoveryTest, ReportLengthsComeOnlyFromUsageZeroInterfaces) {
    auto other = FamilyInterface(PRODUCT_ID_A, 0x0204, 6);
    other.iface.nInputReportLength = 9;
    other.iface.nOutputReportLength = 7;
    Place({Of("other", other), FamilyInterface(PRODUCT_ID_A, 0x0204)});
    CHID& hid = Hid();
    ASSERT_NE(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_nInputReportLength, 65u);

    // A later walk that meets only the other interface keeps them.
    m_bus.Device(DeviceNamed("device 1")).Unplug();
    EXPECT_EQ(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_nInputReportLength, 65u);
    EXPECT_EQ(hid.m_nOutputReportLength, 33u);
    EXPECT_EQ(hid.m_Caps.Usage, 6);
}

TEST_F(DiscoveryTest, DestroyingTheConnectionClosesItsHandles) {
    Place({FamilyInterface(PRODUCT_ID_A, 0x0204)});
    ASSERT_NE(Hid().FindDevice(), 0);
    ASSERT_EQ(m_bus.OpenHandleCount(), 2);
    m_pHid.reset();
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(m_bus.BadCloseCount(), 0);
}

TEST_F(DiscoveryTest, TextsComeFromTheFirstFamilyInterface) {
    auto first = FamilyInterface(PRODUCT_ID_A, 0x0203, 1);
    first.iface.strManufacturer = u"Orvik Devices";
    first.iface.strProduct = u"Orvik2-A \u00e9";
    auto update = FamilyInterface(PRODUCT_ID_A, 0x0203, 0);
    update.iface.strManufacturer = u"Wrong";
    update.iface.strProduct = u"Wrong";
    Place({first, update});

    CHID& hid = Hid();
    ASSERT_NE(hid.FindDevice(), 0);
    EXPECT_STREQ(hid.m_szManufacturer, "Orvik Devices");
    EXPECT_STREQ(hid.m_szProduct, "Orvik2-A \xe9");
}

TEST_F(DiscoveryTest, UnreadableTextsAreEmptyAndTheDeviceIsFound) {
    auto row = FamilyInterface(PRODUCT_ID_B, 0x0202);
    row.iface.bNoManufacturer = true;
    row.iface.bNoProduct = true;
    Place({row});
    CHID& hid = Hid();
    std::memset(hid.m_szProduct, 'x', sizeof(hid.m_szProduct));
    std::memset(hid.m_szManufacturer, 'x', sizeof(hid.m_szManufacturer));

    EXPECT_NE(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_szProduct[0], 0);
    EXPECT_EQ(hid.m_szManufacturer[0], 0);
    EXPECT_EQ(hid.m_nVersion, 0x0202);
}

} // namespace
