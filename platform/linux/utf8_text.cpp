#include "platform/linux/utf8_text.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool IsScalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

} // namespace

std::wstring WideFromUtf8(const std::string& strText) {
    std::wstring result;
    result.reserve(strText.size());
    const std::size_t n = strText.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(strText[i]);
        std::size_t nExtra = 0;
        char32_t c = 0;
        char32_t nMin = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            nExtra = 1, c = lead & 0x1F, nMin = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            nExtra = 2, c = lead & 0x0F, nMin = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            nExtra = 3, c = lead & 0x07, nMin = 0x10000;
        } else {
            result.push_back(static_cast<wchar_t>(REPLACEMENT));
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= nExtra && i + k < n; ++k) {
            const unsigned char cont = static_cast<unsigned char>(strText[i + k]);
            if ((cont & 0xC0) != 0x80) {
                break;
            }
            c = (c << 6) | (cont & 0x3F);
        }
        if (k <= nExtra) {
            // Truncated sequence: replace what was read, resync at the next byte.
            result.push_back(static_cast<wchar_t>(REPLACEMENT));
            i += k;
            continue;
        }
        if (c < nMin || !IsScalar(c)) {
            c = REPLACEMENT;
        }
        result.push_back(static_cast<wchar_t>(c));
        i += nExtra + 1;
    }
    return result;
}

std::string Utf8FromWide(const std::wstring& strText) {
    std::string result;
    result.reserve(strText.size());
    for (wchar_t w : strText) {
        char32_t c = static_cast<char32_t>(w);
        if (!IsScalar(c)) {
            c = REPLACEMENT;
        }
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}
