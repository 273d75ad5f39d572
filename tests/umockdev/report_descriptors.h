// The HID report descriptors of the testbed's interfaces: the update
// interface's as the firmware image carries it, and those of interfaces
// that are no update interface.
#pragma once

#include <cstdint>
#include <vector>

// The update interface's report descriptor in a firmware image: the HID
// descriptor of the configuration before the device descriptor (the last 18
// bytes) gives its length, and it ends where the configuration begins.
// Empty when the bytes hold no such layout.
std::vector<std::uint8_t> ImageReportDescriptor(const std::vector<std::uint8_t>& image);

// A boot keyboard: usage page Generic Desktop, usage 6, an 8-byte input
// report and a 1-byte output report (the LEDs).
std::vector<std::uint8_t> KeyboardReportDescriptor();

// A vendor-defined collection (page 0xFF00, usage 1) with a 64-byte input
// and output report: an interface of the family that is no update
// interface.
std::vector<std::uint8_t> VendorReportDescriptor();
