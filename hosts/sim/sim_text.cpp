#include "hosts/sim/sim_text.h"

#include <cstdint>

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void AppendWide(std::wstring& str, char32_t ch) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (ch >= 0x10000) {
            ch -= 0x10000;
            str.push_back(static_cast<wchar_t>(0xD800 + (ch >> 10)));
            str.push_back(static_cast<wchar_t>(0xDC00 + (ch & 0x3FF)));
            return;
        }
    }
    str.push_back(static_cast<wchar_t>(ch));
}

void AppendUtf8(std::string& str, char32_t ch) {
    if (ch < 0x80) {
        str.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        str.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        str.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        str.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        str.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        str.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        str.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        str.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

} // namespace

std::wstring SimUtf8ToWide(std::string_view str) {
    std::wstring strWide;
    std::size_t i = 0;
    while (i < str.size()) {
        const auto by = static_cast<std::uint8_t>(str[i]);
        std::size_t nMore = 0;
        char32_t ch = 0;
        char32_t nMin = 0;
        if (by < 0x80) {
            ch = by;
        } else if ((by & 0xE0) == 0xC0) {
            nMore = 1, ch = by & 0x1F, nMin = 0x80;
        } else if ((by & 0xF0) == 0xE0) {
            nMore = 2, ch = by & 0x0F, nMin = 0x800;
        } else if ((by & 0xF8) == 0xF0) {
            nMore = 3, ch = by & 0x07, nMin = 0x10000;
        } else {
            AppendWide(strWide, REPLACEMENT);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= nMore; ++k) {
            if (i + k >= str.size() || (static_cast<std::uint8_t>(str[i + k]) & 0xC0) != 0x80) {
                break;
            }
            ch = (ch << 6) | (static_cast<std::uint8_t>(str[i + k]) & 0x3F);
        }
        if (k <= nMore || ch < nMin || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
            AppendWide(strWide, REPLACEMENT);
            i += k;
            continue;
        }
        AppendWide(strWide, ch);
        i += nMore + 1;
    }
    return strWide;
}

std::string SimWideToUtf8(std::wstring_view str) {
    std::string strUtf8;
    for (std::size_t i = 0; i < str.size(); ++i) {
        char32_t ch = static_cast<char32_t>(str[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < str.size() && str[i + 1] >= 0xDC00 &&
                str[i + 1] <= 0xDFFF) {
                ch = 0x10000 + ((ch - 0xD800) << 10) + (static_cast<char32_t>(str[i + 1]) - 0xDC00);
                ++i;
            }
        }
        if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
            ch = REPLACEMENT;
        }
        AppendUtf8(strUtf8, ch);
    }
    return strUtf8;
}
