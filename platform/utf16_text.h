// Wide text as UTF-16 code units, the form of USB strings: what a HID host
// hands the core, and what the simulator's devices hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The UTF-16 code units of strText, at most nMaxUnits of them; a surrogate
// pair is kept whole or not at all. Where wchar_t is UTF-16 (Windows) the
// units are strText's own. Where it is UTF-32 (Linux) a character past
// U+FFFF becomes its pair, a value past U+10FFFF becomes U+FFFD, and a
// lone surrogate stays the unit it is, as DecodeDeviceSerial keeps one that
// a device sent, so that a device's string comes back as its own units.
std::u16string Utf16FromWide(std::wstring_view strText, std::size_t nMaxUnits = SIZE_MAX);
