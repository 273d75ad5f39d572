#include "platform/utf16_text.h"

namespace {

constexpr bool WIDE_IS_UTF16 = sizeof(wchar_t) == 2;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::u16string Utf16FromWide(std::wstring_view strText, std::size_t nMaxUnits) {
    static_assert(WIDE_IS_UTF16 || sizeof(wchar_t) == 4);
    std::u16string strUnits;
    for (std::size_t i = 0; i < strText.size(); ++i) {
        char32_t c = static_cast<char32_t>(strText[i]);
        char16_t units[2] = {static_cast<char16_t>(c), 0};
        std::size_t nUnits = 1;
        if (WIDE_IS_UTF16) {
            if (IsHighSurrogate(c) && i + 1 < strText.size() &&
                IsLowSurrogate(static_cast<char32_t>(strText[i + 1]))) {
                units[1] = static_cast<char16_t>(strText[++i]);
                nUnits = 2;
            }
        } else if (c > 0x10FFFF) {
            // No UTF-16 unit holds it.
            units[0] = 0xFFFD;
        } else if (c >= 0x10000) {
            c -= 0x10000;
            units[0] = static_cast<char16_t>(0xD800 | (c >> 10));
            units[1] = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
            nUnits = 2;
        }
        if (strUnits.size() + nUnits > nMaxUnits) {
            break;
        }
        strUnits.append(units, nUnits);
    }
    return strUnits;
}
