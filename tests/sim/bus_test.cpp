// The bus as a HID host: enumeration, the interfaces' failures, strings,
// handles and the record of feature calls.
#include <cstring>

#include "tests/sim/sim_fixture.h"

namespace {

HID_ATTRIBUTES Attributes(CSimBus& bus, HID_HANDLE hDevice) {
    HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
    EXPECT_TRUE(bus.GetAttributes(hDevice, &attributes));
    return attributes;
}

using BusTest = SimFixture;

TEST_F(BusTest, ListsInterfacesInOrderWithTheirDevicesIdentity) {
    m_bus.AddOtherVendor(0x2F2F, 0x0C01, 2);
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    m_bus.AddOrvik3(0x0300);

    struct {
        std::uint16_t nVendor, nProduct, nVersion, nUsage, nFeature;
    } const expected[] = {
        {0x2F2F, 0x0C01, 0x0100, 2, 0},
        {DEVICE_VENDOR_ID, PRODUCT_ID_B, 0x0203, 0, 40},
        {DEVICE_VENDOR_ID, PRODUCT_ID_A, 0x0300, 0, 40},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const HID_HANDLE hDevice = OpenAt(i);
        ASSERT_NE(hDevice, HID_INVALID_HANDLE);
        const HID_ATTRIBUTES attributes = Attributes(m_bus, hDevice);
        EXPECT_EQ(attributes.VendorID, expected[i].nVendor);
        EXPECT_EQ(attributes.ProductID, expected[i].nProduct);
        EXPECT_EQ(attributes.VersionNumber, expected[i].nVersion);
        HID_CAPS caps{};
        ASSERT_TRUE(m_bus.GetCaps(hDevice, &caps));
        EXPECT_EQ(caps.Usage, expected[i].nUsage);
        EXPECT_EQ(caps.FeatureReportByteLength, expected[i].nFeature);
        m_bus.Close(hDevice);
    }
    const HID_SET hSet = m_bus.OpenSet();
    EXPECT_TRUE(m_bus.EnumInterface(hSet, 2));
    EXPECT_FALSE(m_bus.EnumInterface(hSet, 3));
    m_bus.CloseSet(hSet);
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
}

TEST_F(BusTest, OnlyTheUsageZeroInterfaceOfADeviceTakesFeatureReports) {
    // A usage-6 interface listed before the device's usage-0 one.
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.Interface(0).nUsage = 6;
    m_bus.Interface(0).nFeatureReportLength = 0;
    EXPECT_EQ(m_bus.AddInterface(nDevice, 0), 1);

    const HID_HANDLE hKeyboard = OpenAt(0);
    const HID_HANDLE hUpdate = OpenAt(1);
    HID_CAPS caps{};
    ASSERT_TRUE(m_bus.GetCaps(hKeyboard, &caps));
    EXPECT_EQ(caps.Usage, 6);
    ASSERT_TRUE(m_bus.GetCaps(hUpdate, &caps));
    EXPECT_EQ(caps.Usage, 0);
    EXPECT_EQ(Attributes(m_bus, hKeyboard).ProductID, PRODUCT_ID_A);

    REPORT buffer = Request(CMD_IDENTIFY);
    EXPECT_FALSE(m_bus.SetFeature(hKeyboard, buffer.data(), 40));
    EXPECT_FALSE(m_bus.GetFeature(hKeyboard, buffer.data(), 40));
    EXPECT_EQ(buffer, Request(CMD_IDENTIFY));
    EXPECT_EQ(Exchange(hUpdate, Request(CMD_IDENTIFY))[2], SIM_GENERATION_ORVIK2);
}

TEST_F(BusTest, InterfaceFailuresFailTheirCallAndLeaveTheRest) {
    struct CASE {
        const char* pszName;
        bool SIM_INTERFACE::*pFlag;
    };
    const CASE cases[] = {
        {"no detail", &SIM_INTERFACE::bNoDetail},
        {"no detail size", &SIM_INTERFACE::bNoDetailSize},
        {"refuses open", &SIM_INTERFACE::bRefuseOpen},
        {"no attributes", &SIM_INTERFACE::bNoAttributes},
        {"no caps", &SIM_INTERFACE::bNoCaps},
        {"no manufacturer", &SIM_INTERFACE::bNoManufacturer},
        {"no product", &SIM_INTERFACE::bNoProduct},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CVirtualClock clock;
        CSimBus bus(clock);
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        bus.Interface(0).*c.pFlag = true;

        const HID_SET hSet = bus.OpenSet();
        ASSERT_TRUE(bus.EnumInterface(hSet, 0));
        const std::uint32_t nSize = bus.GetDetailSize(hSet, 0);
        EXPECT_EQ(nSize == 0, c.pFlag == &SIM_INTERFACE::bNoDetailSize);
        EXPECT_EQ(bus.LastErrorText().empty(), nSize != 0);
        std::vector<std::uint8_t> detail(nSize == 0 ? 64 : nSize);
        const bool bDetail =
            bus.GetDetail(hSet, 0, detail.data(), static_cast<std::uint32_t>(detail.size()));
        bus.CloseSet(hSet);
        EXPECT_EQ(bDetail, c.pFlag != &SIM_INTERFACE::bNoDetail);
        if (!bDetail) {
            EXPECT_FALSE(bus.LastErrorText().empty());
            continue;
        }

        const HID_HANDLE hDevice =
            bus.Open(detail.data(), static_cast<std::uint32_t>(detail.size()));
        if (c.pFlag == &SIM_INTERFACE::bRefuseOpen) {
            EXPECT_EQ(hDevice, HID_INVALID_HANDLE);
            EXPECT_EQ(bus.LastErrorText(), L"Access is denied.\r\n");
            EXPECT_EQ(bus.OpenHandleCount(), 0);
            continue;
        }
        ASSERT_NE(hDevice, HID_INVALID_HANDLE);

        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0xAAAA, 0xBBBB, 0xCCCC};
        EXPECT_EQ(bus.GetAttributes(hDevice, &attributes),
                  c.pFlag != &SIM_INTERFACE::bNoAttributes);
        if (c.pFlag == &SIM_INTERFACE::bNoAttributes) {
            EXPECT_EQ(attributes.VendorID, 0xAAAA); // untouched
        }
        HID_CAPS caps{0x7777, 0, 0, 0, 0};
        EXPECT_EQ(bus.GetCaps(hDevice, &caps), c.pFlag != &SIM_INTERFACE::bNoCaps);
        if (c.pFlag == &SIM_INTERFACE::bNoCaps) {
            EXPECT_EQ(caps.Usage, 0x7777); // untouched
        }
        std::uint8_t text[100];
        EXPECT_EQ(bus.GetString(hDevice, HID_STRING_MANUFACTURER, text, 100),
                  c.pFlag != &SIM_INTERFACE::bNoManufacturer);
        EXPECT_EQ(bus.GetString(hDevice, HID_STRING_PRODUCT, text, 100),
                  c.pFlag != &SIM_INTERFACE::bNoProduct);
        // Feature reports work whatever else fails.
        REPORT buffer = Request(CMD_IDENTIFY);
        EXPECT_TRUE(bus.SetFeature(hDevice, buffer.data(), 40));
        EXPECT_TRUE(bus.GetFeature(hDevice, buffer.data(), 40));
        bus.Close(hDevice);
        EXPECT_EQ(bus.OpenHandleCount(), 0);
    }
}

TEST_F(BusTest, ChosenOpensOfAPathFail) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.Interface(0).failOpens = {2};

    const HID_HANDLE hFirst = OpenAt(0);
    const HID_HANDLE hSecond = OpenAt(0);
    const HID_HANDLE hThird = OpenAt(0);
    EXPECT_NE(hFirst, HID_INVALID_HANDLE);
    EXPECT_EQ(hSecond, HID_INVALID_HANDLE);
    EXPECT_NE(hThird, HID_INVALID_HANDLE);
    EXPECT_NE(hFirst, hThird);
    EXPECT_EQ(m_bus.Interface(0).nOpens, 3u);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);
}

TEST_F(BusTest, StringsAreUtf16LeWithinTheBuffer) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_HANDLE hDevice = OpenAt(0);

    struct CASE {
        std::u16string str;
        std::vector<std::uint8_t> expected; // the bytes written
    };
    std::u16string str50(50, u'x');
    std::vector<std::uint8_t> bytes50;
    for (int i = 0; i < 50; ++i) {
        bytes50.insert(bytes50.end(), {'x', 0});
    }
    const CASE cases[] = {
        {u"Orvik2A", {'O', 0, 'r', 0, 'v', 0, 'i', 0, 'k', 0, '2', 0, 'A', 0, 0, 0}},
        {u"\u00e9\u0100z", {0xE9, 0x00, 0x00, 0x01, 'z', 0, 0, 0}},
        {u"", {0, 0}},
        // Exactly 50 units fill the 100 bytes: no terminator.
        {str50, bytes50},
        // A longer string is cut at the buffer's end.
        {str50 + u"yy", bytes50},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.expected.size());
        m_bus.Device(nDevice).SetProduct(c.str);
        m_bus.Device(nDevice).SetManufacturer(c.str);
        for (int nWhich = 0; nWhich < 2; ++nWhich) {
            std::uint8_t buffer[104];
            std::memset(buffer, 0x5A, sizeof buffer);
            ASSERT_TRUE(nWhich == 0
                            ? m_bus.GetString(hDevice, HID_STRING_PRODUCT, buffer, 100)
                            : m_bus.GetString(hDevice, HID_STRING_MANUFACTURER, buffer, 100));
            EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + c.expected.size()), c.expected);
            // Nothing past what was written, and never past the length.
            EXPECT_EQ(buffer[c.expected.size()], 0x5A);
            EXPECT_EQ(buffer[100], 0x5A);
        }
    }
}

// Serial numbers: SIM0001, SIM0002, ... in the order devices are added,
// written as the other strings are; a device without one, or whose
// interface cannot give it, fails the call. A restart keeps the serial.
TEST_F(BusTest, SerialNumbersFollowTheAttachOrderAndOutliveARestart) {
    m_bus.AddOtherVendor(0x2F2F, 0x0C01, 2);
    const int nOrvik = m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
    m_bus.AddOrvik3(0x0300);
    const auto Serial = [this](HID_HANDLE hDevice) -> std::string {
        std::uint8_t buffer[20];
        std::memset(buffer, 0x5A, sizeof buffer);
        if (!m_bus.GetString(hDevice, HID_STRING_SERIAL_NUMBER, buffer, 18)) {
            return "(none)";
        }
        EXPECT_EQ(buffer[18], 0x5A);
        std::string str;
        for (std::size_t k = 0; k < 9 && (buffer[2 * k] != 0 || buffer[2 * k + 1] != 0); ++k) {
            EXPECT_EQ(buffer[2 * k + 1], 0);
            str.push_back(static_cast<char>(buffer[2 * k]));
        }
        return str;
    };
    const HID_HANDLE hOther = OpenAt(0);
    const HID_HANDLE hOrvik = OpenAt(1);
    const HID_HANDLE hOrvik3 = OpenAt(2);
    EXPECT_EQ(Serial(hOther), "SIM0001");
    EXPECT_EQ(Serial(hOrvik), "SIM0002");
    EXPECT_EQ(Serial(hOrvik3), "SIM0003");
    // Nine units fill the 18 bytes: no terminator, and nothing past them.
    m_bus.Device(0).SetSerialNumber(u"123456789X");
    EXPECT_EQ(Serial(hOther), "123456789");
    m_bus.Device(2).SetSerialNumber(u"");
    EXPECT_EQ(Serial(hOrvik3), "(none)");
    m_bus.Interface(1).bNoSerialNumber = true;
    EXPECT_EQ(Serial(hOrvik), "(none)");
    m_bus.Interface(1).bNoSerialNumber = false;

    // Away and back: a new node, the same serial.
    m_bus.Device(nOrvik).Leave(m_clock.NowMs() + 100);
    m_clock.Advance(100);
    const HID_HANDLE hBack = OpenAt(1);
    ASSERT_NE(hBack, HID_INVALID_HANDLE);
    EXPECT_EQ(Serial(hOrvik), "(none)") << "a handle of the node that left";
    EXPECT_EQ(Serial(hBack), "SIM0002");
    for (HID_HANDLE hDevice : {hOther, hOrvik, hOrvik3, hBack}) {
        m_bus.Close(hDevice);
    }
}

TEST_F(BusTest, CountsHandlesAndBadCloses) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_HANDLE hFirst = OpenAt(0);
    const HID_HANDLE hSecond = OpenAt(0);
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);

    m_bus.Close(hFirst);
    EXPECT_EQ(m_bus.OpenHandleCount(), 1);
    m_bus.Close(hFirst);
    m_bus.Close(HID_HANDLE_NONE);
    m_bus.Close(HID_INVALID_HANDLE);
    EXPECT_EQ(m_bus.OpenHandleCount(), 1);
    EXPECT_EQ(m_bus.BadCloseCount(), 1);

    // A closed handle is dead.
    HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
    EXPECT_FALSE(m_bus.GetAttributes(hFirst, &attributes));
    m_bus.Close(hSecond);
    EXPECT_EQ(m_bus.OpenHandleCount(), 0);

    const HID_SET hSet = m_bus.OpenSet();
    EXPECT_EQ(m_bus.OpenSetCount(), 1);
    m_bus.CloseSet(hSet);
    m_bus.CloseSet(HID_SET_NONE);
    EXPECT_EQ(m_bus.OpenSetCount(), 0);
}

TEST_F(BusTest, AttributesNeedTheRecordSize) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_HANDLE hDevice = OpenAt(0);
    HID_ATTRIBUTES attributes{0, 0, 0, 0};
    EXPECT_FALSE(m_bus.GetAttributes(hDevice, &attributes));
    EXPECT_EQ(attributes.VendorID, 0);
}

TEST_F(BusTest, RecordsEveryFeatureCallWithItsTime) {
    const int nOther = m_bus.AddOtherVendor(0x2F2F, 0x0C01, 2);
    const int nOrvik = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_HANDLE hOther = OpenAt(0);
    const HID_HANDLE hDevice = OpenAt(1);

    m_clock.Advance(10);
    REPORT buffer = Request(CMD_IDENTIFY);
    EXPECT_TRUE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    m_clock.Pause(50);
    buffer[1] = 0;
    EXPECT_TRUE(m_bus.GetFeature(hDevice, buffer.data(), 40));
    // Refused calls: wrong length, a report ID the device has not, a device
    // without feature reports.
    REPORT other = Request(CMD_IDENTIFY);
    EXPECT_FALSE(m_bus.SetFeature(hDevice, other.data(), 39));
    other[0] = 1;
    EXPECT_FALSE(m_bus.SetFeature(hDevice, other.data(), 40));
    EXPECT_FALSE(m_bus.GetFeature(hDevice, other.data(), 40));
    other[0] = 0;
    EXPECT_FALSE(m_bus.GetFeature(hOther, other.data(), 40));

    const auto& record = m_bus.Record();
    ASSERT_EQ(record.size(), 6u);
    EXPECT_EQ(record[0].nTimeMs, 10u);
    EXPECT_TRUE(record[0].bSet);
    EXPECT_EQ(record[0].nDevice, nOrvik);
    EXPECT_EQ(record[0].buffer, Request(CMD_IDENTIFY));
    EXPECT_TRUE(record[0].bOk);
    EXPECT_EQ(record[1].nTimeMs, 60u);
    EXPECT_FALSE(record[1].bSet);
    REPORT reply = Request(CMD_IDENTIFY);
    reply[2] = SIM_GENERATION_ORVIK2;
    EXPECT_EQ(record[1].buffer, reply);
    for (std::size_t i = 2; i < 6; ++i) {
        EXPECT_FALSE(record[i].bOk) << i;
    }
    EXPECT_EQ(record[4].buffer[0], 1); // a refused get leaves the buffer
    EXPECT_EQ(record[5].nDevice, nOther);
    EXPECT_EQ(record[5].nInterface, 0);
}

TEST_F(BusTest, ADeviceOffTheBusIsNotListedAndItsHandlesDie) {
    m_bus.AddOtherVendor(0x2F2F, 0x0C01, 2);
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_HANDLE hOld = OpenAt(1);
    EXPECT_EQ(Exchange(hOld, Request(CMD_IDENTIFY))[1], CMD_IDENTIFY);

    m_bus.Device(nDevice).Unplug();
    HID_SET hSet = m_bus.OpenSet();
    EXPECT_TRUE(m_bus.EnumInterface(hSet, 0));
    EXPECT_FALSE(m_bus.EnumInterface(hSet, 1));
    m_bus.CloseSet(hSet);
    REPORT buffer = Request(CMD_IDENTIFY);
    buffer[5] = 0x42;
    EXPECT_FALSE(m_bus.SetFeature(hOld, buffer.data(), 40));
    EXPECT_FALSE(m_bus.GetFeature(hOld, buffer.data(), 40));
    EXPECT_EQ(buffer[5], 0x42);

    // Back on the bus it is a new device node: the old handle stays dead.
    m_bus.Device(nDevice).Plug();
    EXPECT_FALSE(m_bus.GetFeature(hOld, buffer.data(), 40));
    const HID_HANDLE hNew = OpenAt(1);
    ASSERT_NE(hNew, HID_INVALID_HANDLE);
    EXPECT_EQ(Exchange(hNew, Request(CMD_IDENTIFY))[1], CMD_IDENTIFY);
    // Handles of a gone device still count until they are closed.
    EXPECT_EQ(m_bus.OpenHandleCount(), 2);
}

TEST_F(BusTest, AnOpenOfAPathWhoseDeviceLeftFails) {
    const int nDevice = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    const HID_SET hSet = m_bus.OpenSet();
    std::vector<std::uint8_t> detail(m_bus.GetDetailSize(hSet, 0));
    ASSERT_TRUE(m_bus.GetDetail(hSet, 0, detail.data(), static_cast<std::uint32_t>(detail.size())));
    m_bus.CloseSet(hSet);
    m_bus.Device(nDevice).Unplug();
    EXPECT_EQ(m_bus.Open(detail.data(), static_cast<std::uint32_t>(detail.size())),
              HID_INVALID_HANDLE);
    EXPECT_FALSE(m_bus.LastErrorText().empty());
    // A record the bus never made opens nothing.
    std::vector<std::uint8_t> junk(detail.size(), 0x33);
    EXPECT_EQ(m_bus.Open(junk.data(), static_cast<std::uint32_t>(junk.size())), HID_INVALID_HANDLE);
}

} // namespace
