#include "cli/json_text.h"

namespace {

// Wide text is UTF-16 on Windows and UTF-32 on Linux.
constexpr bool WIDE_IS_UTF16 = sizeof(wchar_t) == 2;

void PutUnit(std::wstring& strOut, unsigned long nUnit) {
    static constexpr wchar_t HEX[] = L"0123456789abcdef";
    strOut += L"\\u";
    for (int nShift = 12; nShift >= 0; nShift -= 4) {
        strOut += HEX[(nUnit >> nShift) & 0xF];
    }
}

bool IsHigh(unsigned long c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(unsigned long c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::wstring JsonString(const std::wstring& strText) {
    std::wstring strOut = L"\"";
    for (std::size_t i = 0; i < strText.size(); ++i) {
        unsigned long c = static_cast<unsigned long>(strText[i]);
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
        } else if (WIDE_IS_UTF16 && IsHigh(c) && i + 1 < strText.size() &&
                   IsLow(static_cast<unsigned long>(strText[i + 1]))) {
            PutUnit(strOut, c);
            PutUnit(strOut, static_cast<unsigned long>(strText[++i]));
        } else if (IsHigh(c) || IsLow(c) || c > 0x10FFFF) {
            PutUnit(strOut, 0xFFFD);
        } else if (c >= 0x10000) {
            c -= 0x10000;
            PutUnit(strOut, 0xD800 | (c >> 10));
            PutUnit(strOut, 0xDC00 | (c & 0x3FF));
        } else {
            PutUnit(strOut, c);
        }
    }
    return strOut + L"\"";
}

std::wstring JsonObjectStart() {
    return L"{\"schema\": " + std::to_wstring(JSON_SCHEMA_VERSION) + L", ";
}
