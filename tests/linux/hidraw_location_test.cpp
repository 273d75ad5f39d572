// The name an interface keeps across a restart of its device: the sysfs
// interface behind the hidraw node, on a tree laid out as the kernel does.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hosts/linux/hidraw_location.h"
#include "tests/linux/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// sys/devices/.../1-2/1-2:1.<interface>/0003:3F1A:1001.<instance>, linked
// from sys/class/hidraw/<node>/device. The USB interface's folder holds its
// bInterfaceNumber, as the kernel's does.
void PlugIn(const CTempFolder& sys, const std::string& strNode, const std::string& strPort,
            const std::string& strInstance, const std::string& strInterface = "0") {
    const fs::path usbInterface =
        fs::path(sys.Path("devices/usb1")) / strPort / (strPort + ":1." + strInterface);
    const fs::path device = usbInterface / ("0003:3F1A:1001." + strInstance);
    fs::create_directories(device);
    std::ofstream(usbInterface / "bInterfaceNumber") << "0" << strInterface << "\n";
    const fs::path node = fs::path(sys.Path("class/hidraw")) / strNode;
    fs::remove_all(node);
    fs::create_directories(node);
    fs::create_directory_symlink(device, node / "device");
}

TEST(HidrawPortKey, StaysWithThePortWhenTheDeviceRestarts) {
    CTempFolder sys;
    ASSERT_TRUE(sys.Ok());
    const std::string strRoot = sys.Path("");
    const std::string strPort = fs::canonical(sys.Path("")).string() + "/devices/usb1/1-2/1-2:1.0";

    PlugIn(sys, "hidraw0", "1-2", "0005");
    const std::string strBefore = HidrawPortKey("/dev/hidraw0", strRoot);
    EXPECT_EQ(strBefore, strPort);

    // Back after its restart: a new HID instance, and another node number.
    PlugIn(sys, "hidraw3", "1-2", "0006");
    EXPECT_EQ(HidrawPortKey("/dev/hidraw3", strRoot), strBefore);

    // The same model on the next port is another interface.
    PlugIn(sys, "hidraw1", "1-3", "0007");
    EXPECT_NE(HidrawPortKey("/dev/hidraw1", strRoot), strBefore);
}

// Every HID interface of one USB device names that device, and no other
// device's; a device on another bus is known by what is above its node.
TEST(HidrawDeviceKey, IsTheUsbDeviceAboveEachOfItsInterfaces) {
    CTempFolder sys;
    ASSERT_TRUE(sys.Ok());
    const std::string strRoot = sys.Path("");
    const std::string strDevices = fs::canonical(sys.Path("")).string() + "/devices/usb1";

    PlugIn(sys, "hidraw0", "1-2", "0005", "0");
    PlugIn(sys, "hidraw1", "1-3", "0006", "0");
    PlugIn(sys, "hidraw2", "1-2", "0007", "1");
    EXPECT_EQ(HidrawDeviceKey("/dev/hidraw0", strRoot), strDevices + "/1-2");
    EXPECT_EQ(HidrawDeviceKey("/dev/hidraw2", strRoot), strDevices + "/1-2");
    EXPECT_EQ(HidrawDeviceKey("/dev/hidraw1", strRoot), strDevices + "/1-3");
    // Two interfaces of the device are still two interfaces.
    EXPECT_NE(HidrawPortKey("/dev/hidraw0", strRoot), HidrawPortKey("/dev/hidraw2", strRoot));

    // A Bluetooth device: its HID device hangs off the connection itself.
    const fs::path bluetooth = fs::path(sys.Path("devices/bt/hci0/hci0:3")) / "0005:3F1A:1001.0008";
    fs::create_directories(bluetooth);
    fs::create_directories(sys.Path("class/hidraw/hidraw5"));
    fs::create_directory_symlink(bluetooth, fs::path(sys.Path("class/hidraw/hidraw5")) / "device");
    EXPECT_EQ(HidrawDeviceKey("/dev/hidraw5", strRoot),
              fs::canonical(sys.Path("")).string() + "/devices/bt/hci0/hci0:3");

    EXPECT_EQ(HidrawDeviceKey("/dev/hidraw9", strRoot), "/dev/hidraw9");
}

TEST(HidrawPortKey, ANodeWithoutASysfsEntryIsKnownByItsPath) {
    CTempFolder sys;
    ASSERT_TRUE(sys.Ok());
    EXPECT_EQ(HidrawPortKey("/dev/hidraw9", sys.Path("")), "/dev/hidraw9");
    EXPECT_EQ(HidrawPortKey("/dev/usb/hiddev0", sys.Path("")), "/dev/usb/hiddev0");
}

} // namespace
