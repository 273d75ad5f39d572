// Where a hidraw node's device sits: the stable name of an interface across
// a restart of its device.
#pragma once

#include <string>

// The sysfs directory of the bus interface behind the hidraw node strPath
// (/dev/hidrawN): the port the device is plugged into, which stays while
// the device restarts, unlike the node's number or the HID instance's
// counter. strPath itself when the node has no sysfs entry.
std::string HidrawPortKey(const std::string& strPath, const std::string& strSysRoot = "/sys");

// The sysfs directory of the physical device behind the hidraw node: for a
// USB device, the device above the USB interface (every HID interface of
// one device shares it); for another bus, the port key itself. strPath
// itself when the node has no sysfs entry.
std::string HidrawDeviceKey(const std::string& strPath, const std::string& strSysRoot = "/sys");
