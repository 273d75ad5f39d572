// Wide text as UTF-16 code units, the form of USB strings: what a HID host
// hands the core, and what the simulator's devices hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Wide text is UTF-16 on Windows and UTF-32 on Linux.
inline constexpr bool WIDE_IS_UTF16 = sizeof(wchar_t) == 2;
static_assert(WIDE_IS_UTF16 || sizeof(wchar_t) == 4);

// The halves of a UTF-16 surrogate pair, high first.
constexpr bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The UTF-16 units of the code point c, in units: its pair past U+FFFF,
// U+FFFD past U+10FFFF (no unit holds it), else c itself, a lone surrogate
// too. Returns how many, 1 or 2.
std::size_t Utf16OfCodePoint(char32_t c, char16_t (&units)[2]);

// The UTF-16 code units of strText, at most nMaxUnits of them; a surrogate
// pair is kept whole or not at all. Where wchar_t is UTF-16 (Windows) the
// units are strText's own. Where it is UTF-32 (Linux) a character past
// U+FFFF becomes its pair, a value past U+10FFFF becomes U+FFFD, and a
// lone surrogate stays the unit it is, as DecodeDeviceSerial keeps one that
// a device sent, so that a device's string comes back as its own units.
std::u16string Utf16FromWide(std::wstring_view strText, std::size_t nMaxUnits = SIZE_MAX);
