// The Linux HID host in this process on the testbed: what hidapi and
// libudev make of real sysfs entries and hidraw nodes, the keys read from
// sysfs, the report lengths from the nodes' descriptors, and the feature
// reports through hidapi's ioctls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/linux/hid_host_hidapi.h"
#include "hosts/sim/sim_protocol.h"
#include "tests/umockdev/umock_bus.h"

namespace {

struct LISTED {
    std::vector<std::uint8_t> detail;
    HID_HANDLE hHandle = HID_INVALID_HANDLE;
};

// Every interface of a fresh set, opened.
std::vector<LISTED> OpenAll(CHidapiHost& host) {
    std::vector<LISTED> listed;
    const HID_SET hSet = host.OpenSet();
    for (std::uint32_t i = 0; host.EnumInterface(hSet, i); ++i) {
        LISTED entry;
        entry.detail.resize(host.GetDetailSize(hSet, i));
        EXPECT_TRUE(host.GetDetail(hSet, i, entry.detail.data(),
                                   static_cast<std::uint32_t>(entry.detail.size())));
        entry.hHandle =
            host.Open(entry.detail.data(), static_cast<std::uint32_t>(entry.detail.size()));
        listed.push_back(std::move(entry));
    }
    host.CloseSet(hSet);
    return listed;
}

std::uint32_t Size(const LISTED& entry) {
    return static_cast<std::uint32_t>(entry.detail.size());
}

TEST(HidapiOnTestbed, ListsEachInterfaceWithItsDeviceAndDescription) {
    CUmockBus bus;
    const int nOrvik =
        bus.AddOrvik2(PRODUCT_ID_B, 0x0203, {}, {UMOCK_INTERFACE::VENDOR, UMOCK_INTERFACE::UPDATE});
    const int nKeyboard = bus.AddOtherVendor(0x046D, 0xC31C);
    bus.Plug();

    CHidapiHost host;
    std::vector<LISTED> listed = OpenAll(host);
    ASSERT_EQ(listed.size(), 3u);
    const struct {
        int nDevice, nInterface;
        std::uint16_t nVendor, nProduct, nVersion;
        HID_CAPS caps; // usage, page, input, output, feature (with the ID byte)
    } expected[] = {
        {nOrvik, 0, DEVICE_VENDOR_ID, PRODUCT_ID_B, 0x0203, {1, 0xFF00, 65, 65, 0}},
        {nOrvik, 1, DEVICE_VENDOR_ID, PRODUCT_ID_B, 0x0203, {0, 0x01, 0, 0, 40}},
        {nKeyboard, 0, 0x046D, 0xC31C, 0x0100, {6, 0x01, 9, 2, 0}},
    };
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE("interface " + std::to_string(i));
        const auto& want = expected[i];
        const std::wstring strError = host.LastErrorText();
        ASSERT_NE(listed[i].hHandle, HID_INVALID_HANDLE)
            << std::string(strError.begin(), strError.end());
        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
        ASSERT_TRUE(host.GetAttributes(listed[i].hHandle, &attributes));
        EXPECT_EQ(attributes.VendorID, want.nVendor);
        EXPECT_EQ(attributes.ProductID, want.nProduct);
        EXPECT_EQ(attributes.VersionNumber, want.nVersion);
        HID_CAPS caps{};
        ASSERT_TRUE(host.GetCaps(listed[i].hHandle, &caps));
        EXPECT_EQ(caps.Usage, want.caps.Usage);
        EXPECT_EQ(caps.UsagePage, want.caps.UsagePage);
        EXPECT_EQ(caps.InputReportByteLength, want.caps.InputReportByteLength);
        EXPECT_EQ(caps.OutputReportByteLength, want.caps.OutputReportByteLength);
        EXPECT_EQ(caps.FeatureReportByteLength, want.caps.FeatureReportByteLength);
        // The port is the USB interface, the device the USB device above it.
        const std::string strInterface = bus.UsbInterfacePathOf(want.nDevice, want.nInterface);
        EXPECT_EQ(host.InterfaceKey(listed[i].detail.data(), Size(listed[i])), strInterface);
        EXPECT_EQ(host.PhysicalDeviceKey(listed[i].detail.data(), Size(listed[i])),
                  strInterface.substr(0, strInterface.rfind('/')));
    }
    EXPECT_EQ(host.PhysicalDeviceKey(listed[0].detail.data(), Size(listed[0])),
              host.PhysicalDeviceKey(listed[1].detail.data(), Size(listed[1])));
    EXPECT_NE(host.PhysicalDeviceKey(listed[1].detail.data(), Size(listed[1])),
              host.PhysicalDeviceKey(listed[2].detail.data(), Size(listed[2])));
    for (const LISTED& entry : listed) {
        host.Close(entry.hHandle);
    }
}

TEST(HidapiOnTestbed, FeatureReportsRoundTripThroughHidapi) {
    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Plug();
    CHidapiHost host;
    std::vector<LISTED> listed = OpenAll(host);
    ASSERT_EQ(listed.size(), 1u);
    const HID_HANDLE hDevice = listed[0].hHandle;
    ASSERT_NE(hDevice, HID_INVALID_HANDLE);

    std::uint8_t byReport[FEATURE_REPORT_SIZE] = {};
    byReport[REPORT_CMD_BYTE] = CMD_IDENTIFY;
    ASSERT_TRUE(host.SetFeature(hDevice, byReport, FEATURE_REPORT_SIZE));
    std::memset(byReport, 0xCC, sizeof byReport);
    byReport[REPORT_ID_BYTE] = 0;
    ASSERT_TRUE(host.GetFeature(hDevice, byReport, FEATURE_REPORT_SIZE));
    EXPECT_EQ(byReport[REPORT_CMD_BYTE], CMD_IDENTIFY);
    EXPECT_EQ(byReport[REPORT_GENERATION_BYTE], SIM_GENERATION_ORVIK2);
    EXPECT_EQ(byReport[FEATURE_REPORT_SIZE - 1], 0) << "the whole reply arrived";

    // The device's side: the 40-byte report, ID byte first, as sent.
    const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_TRUE(record[0].bSet);
    EXPECT_EQ(record[0].in.size(), FEATURE_REPORT_SIZE);
    EXPECT_EQ(record[0].in[REPORT_ID_BYTE], 0);
    EXPECT_EQ(record[0].in[REPORT_CMD_BYTE], CMD_IDENTIFY);
    EXPECT_EQ(record[1].nResult, static_cast<int>(FEATURE_REPORT_SIZE));
    EXPECT_EQ(record[1].nDevice, nDevice);

    // A request for a report the device does not have is stalled: the
    // caller's buffer stays as it was and the error is hidapi's.
    std::uint8_t byNumbered[FEATURE_REPORT_SIZE];
    std::memset(byNumbered, 0x5A, sizeof byNumbered);
    byNumbered[REPORT_ID_BYTE] = 3;
    EXPECT_FALSE(host.GetFeature(hDevice, byNumbered, FEATURE_REPORT_SIZE));
    EXPECT_EQ(byNumbered[REPORT_ID_BYTE], 3);
    EXPECT_EQ(byNumbered[REPORT_CMD_BYTE], 0x5A);
    const std::wstring strError = host.LastErrorText();
    EXPECT_EQ(std::string(strError.begin(), strError.end()), "ioctl (GFEATURE): Broken pipe");
    host.Close(hDevice);
}

TEST(HidapiOnTestbed, ANodeOfADeviceThatLeftFails) {
    CUmockBus bus;
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
    bus.Plug();
    CHidapiHost host;
    std::vector<LISTED> listed = OpenAll(host);
    ASSERT_EQ(listed.size(), 1u);
    std::uint8_t byReport[FEATURE_REPORT_SIZE] = {};
    byReport[REPORT_CMD_BYTE] = CMD_RESET;
    ASSERT_TRUE(host.SetFeature(listed[0].hHandle, byReport, FEATURE_REPORT_SIZE));
    EXPECT_FALSE(host.GetFeature(listed[0].hHandle, byReport, FEATURE_REPORT_SIZE));
    const std::wstring strError = host.LastErrorText();
    EXPECT_EQ(std::string(strError.begin(), strError.end()), "ioctl (GFEATURE): No such device");
    host.Close(listed[0].hHandle);
    EXPECT_TRUE(OpenAll(host).empty());
}

// The serial goes from the kernel (HID_UNIQ) through hidapi into the detail
// record and back out as UTF-16LE code units: low byte first, each unit
// whole, so /list shows it and /device finds it.
TEST(HidapiOnTestbed, ASerialRoundTripsThroughTheDetailRecord) {
    CUmockBus bus;
    const int nNamed = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Device(nNamed).SetSerialNumber(u"SN-0042~z");
    bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    bus.Plug();

    CHidapiHost host;
    std::vector<LISTED> listed = OpenAll(host);
    ASSERT_EQ(listed.size(), 2u);
    ASSERT_NE(listed[0].hHandle, HID_INVALID_HANDLE);
    std::uint8_t byBuffer[2 * 16];
    std::memset(byBuffer, 0xCC, sizeof byBuffer);
    ASSERT_TRUE(
        host.GetString(listed[0].hHandle, HID_STRING_SERIAL_NUMBER, byBuffer, sizeof byBuffer));
    const std::u16string strWant = u"SN-0042~z";
    for (std::size_t i = 0; i <= strWant.size(); ++i) {
        const char16_t chWant = i < strWant.size() ? strWant[i] : 0;
        EXPECT_EQ(byBuffer[2 * i], chWant & 0xFF) << "unit " << i;
        EXPECT_EQ(byBuffer[2 * i + 1], chWant >> 8) << "unit " << i;
    }
    // A device without a serial has none to give.
    ASSERT_NE(listed[1].hHandle, HID_INVALID_HANDLE);
    EXPECT_FALSE(
        host.GetString(listed[1].hHandle, HID_STRING_SERIAL_NUMBER, byBuffer, sizeof byBuffer));
    for (const LISTED& entry : listed) {
        host.Close(entry.hHandle);
    }
}

} // namespace
