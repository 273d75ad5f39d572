#include "platform/utf16_text.h"

std::size_t Utf16OfCodePoint(char32_t c, char16_t (&units)[2]) {
    if (c > 0x10FFFF) {
        units[0] = 0xFFFD;
        return 1;
    }
    if (c >= 0x10000) {
        c -= 0x10000;
        units[0] = static_cast<char16_t>(0xD800 | (c >> 10));
        units[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        return 2;
    }
    units[0] = static_cast<char16_t>(c);
    return 1;
}

std::u16string Utf16FromWide(std::wstring_view strText, std::size_t nMaxUnits) {
    std::u16string strUnits;
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const char32_t c = static_cast<char32_t>(strText[i]);
        char16_t units[2] = {static_cast<char16_t>(c), 0};
        std::size_t nUnits = 1;
        if (!WIDE_IS_UTF16) {
            nUnits = Utf16OfCodePoint(c, units);
        } else if (IsHighSurrogate(c) && i + 1 < strText.size() &&
                   IsLowSurrogate(static_cast<char32_t>(strText[i + 1]))) {
            units[1] = static_cast<char16_t>(strText[++i]);
            nUnits = 2;
        }
        if (strUnits.size() + nUnits > nMaxUnits) {
            break;
        }
        strUnits.append(units, nUnits);
    }
    return strUnits;
}
