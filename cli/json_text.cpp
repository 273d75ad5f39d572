#include "cli/json_text.h"

#include "platform/utf16_text.h"

namespace {

void PutUnit(std::wstring& strOut, unsigned long nUnit) {
    static constexpr wchar_t HEX[] = L"0123456789abcdef";
    strOut += L"\\u";
    for (int nShift = 12; nShift >= 0; nShift -= 4) {
        strOut += HEX[(nUnit >> nShift) & 0xF];
    }
}

} // namespace

std::wstring JsonString(const std::wstring& strText) {
    std::wstring strOut = L"\"";
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const unsigned long c = static_cast<unsigned long>(strText[i]);
        switch (c) {
        case L'"':
            strOut += L"\\\"";
            continue;
        case L'\\':
            strOut += L"\\\\";
            continue;
        case L'\n':
            strOut += L"\\n";
            continue;
        case L'\r':
            strOut += L"\\r";
            continue;
        case L'\t':
            strOut += L"\\t";
            continue;
        default:
            break;
        }
        if (c >= 0x20 && c < 0x7F) {
            strOut += static_cast<wchar_t>(c);
        } else if (WIDE_IS_UTF16 && IsHighSurrogate(static_cast<char32_t>(c)) &&
                   i + 1 < strText.size() &&
                   IsLowSurrogate(static_cast<char32_t>(strText[i + 1]))) {
            PutUnit(strOut, c);
            PutUnit(strOut, static_cast<unsigned long>(strText[++i]));
        } else if (c > 0x10FFFF || IsHighSurrogate(static_cast<char32_t>(c)) ||
                   IsLowSurrogate(static_cast<char32_t>(c))) {
            PutUnit(strOut, 0xFFFD);
        } else {
            char16_t units[2];
            const std::size_t nUnits = Utf16OfCodePoint(static_cast<char32_t>(c), units);
            for (std::size_t k = 0; k < nUnits; ++k) {
                PutUnit(strOut, units[k]);
            }
        }
    }
    return strOut + L"\"";
}

std::wstring JsonObjectStart() {
    return L"{\"schema\": " + std::to_wstring(JSON_SCHEMA_VERSION) + L", ";
}
