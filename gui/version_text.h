// The text of a device's firmware version, the same in both front ends.
#pragma once

#include <cstdint>
#include <string>

// "%2X.%.2X" of the 16-bit version the device reports (its HID attributes'
// VersionNumber): the high byte in upper-case hex, blank-padded to two
// places, a dot, the low byte as two hex digits. 0x0204 gives " 2.04".
std::wstring FormatVersion(std::uint16_t nVersion);
