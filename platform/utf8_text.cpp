#include "platform/utf8_text.h"

#include "platform/utf16_text.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t ESCAPE_FIRST = 0xDC80; // U+DC80..U+DCFF hold bytes 0x80..0xFF

bool IsScalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Length of the valid UTF-8 sequence at text[i] and its value; 0 when the
// bytes there are not one (stray, cut, overlong, surrogate, too large).
std::size_t DecodeOne(const std::string& strText, std::size_t i, char32_t* pValue) {
    const unsigned char lead = static_cast<unsigned char>(strText[i]);
    std::size_t nExtra;
    char32_t c;
    char32_t nMin;
    if (lead < 0x80) {
        *pValue = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        nExtra = 1, c = lead & 0x1F, nMin = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        nExtra = 2, c = lead & 0x0F, nMin = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        nExtra = 3, c = lead & 0x07, nMin = 0x10000;
    } else {
        return 0;
    }
    if (i + nExtra >= strText.size()) {
        return 0;
    }
    for (std::size_t k = 1; k <= nExtra; ++k) {
        const unsigned char cont = static_cast<unsigned char>(strText[i + k]);
        if ((cont & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    if (c < nMin || !IsScalar(c)) {
        return 0;
    }
    *pValue = c;
    return nExtra + 1;
}

void PutUtf8(std::string& result, char32_t c) {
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

// UTF-16 wide text (Windows) holds a character above U+FFFF as a surrogate
// pair and has no bytes to keep; UTF-32 (Linux) holds one character a unit.
void PutWide(std::wstring& result, char32_t c) {
    if (!WIDE_IS_UTF16) {
        result.push_back(static_cast<wchar_t>(c));
        return;
    }
    char16_t units[2];
    const std::size_t nUnits = Utf16OfCodePoint(c, units);
    for (std::size_t k = 0; k < nUnits; ++k) {
        result.push_back(static_cast<wchar_t>(units[k]));
    }
}

} // namespace

std::wstring WideFromUtf8(const std::string& strText) {
    std::wstring result;
    result.reserve(strText.size());
    std::size_t i = 0;
    while (i < strText.size()) {
        char32_t c = 0;
        const std::size_t n = DecodeOne(strText, i, &c);
        if (n == 0) {
            // Keep the byte itself where names are bytes; the next one starts
            // afresh.
            c = WIDE_IS_UTF16 ? REPLACEMENT
                              : ESCAPE_FIRST + (static_cast<unsigned char>(strText[i]) - 0x80);
            ++i;
        } else {
            i += n;
        }
        PutWide(result, c);
    }
    return result;
}

std::string Utf8FromWide(const std::wstring& strText) {
    std::string result;
    result.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i) {
        char32_t c = static_cast<char32_t>(strText[i]);
        if (WIDE_IS_UTF16) {
            const char32_t next =
                i + 1 < strText.size() ? static_cast<char32_t>(strText[i + 1]) : 0;
            if (IsHighSurrogate(c) && IsLowSurrogate(next)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        } else if (c >= ESCAPE_FIRST && c <= ESCAPE_FIRST + 0x7F) {
            result.push_back(static_cast<char>(0x80 + (c - ESCAPE_FIRST)));
            continue;
        }
        PutUtf8(result, IsScalar(c) ? c : REPLACEMENT);
    }
    return result;
}

CWideArguments::CWideArguments(int argc, const char* const* argv) {
    m_args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        m_args.push_back(WideFromUtf8(argv[i] != nullptr ? argv[i] : ""));
    }
    m_argv.reserve(m_args.size() + 1);
    for (const std::wstring& strArg : m_args) {
        m_argv.push_back(strArg.c_str());
    }
    m_argv.push_back(nullptr);
}
