// The name an interface keeps across a restart of its device: the sysfs
// interface behind the hidraw node, on a tree laid out as the kernel does.
#include <filesystem>

#include <gtest/gtest.h>

#include "hosts/linux/hidraw_location.h"
#include "tests/linux/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// sys/devices/.../1-2/1-2:1.0/0003:3F1A:1001.<instance>, linked from
// sys/class/hidraw/<node>/device.
void PlugIn(const CTempFolder& sys, const std::string& strNode, const std::string& strPort,
            const std::string& strInstance) {
    const fs::path device = fs::path(sys.Path("devices/usb1")) / strPort / (strPort + ":1.0") /
                            ("0003:3F1A:1001." + strInstance);
    fs::create_directories(device);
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

TEST(HidrawPortKey, ANodeWithoutASysfsEntryIsKnownByItsPath) {
    CTempFolder sys;
    ASSERT_TRUE(sys.Ok());
    EXPECT_EQ(HidrawPortKey("/dev/hidraw9", sys.Path("")), "/dev/hidraw9");
    EXPECT_EQ(HidrawPortKey("/dev/usb/hiddev0", sys.Path("")), "/dev/usb/hiddev0");
}

} // namespace
