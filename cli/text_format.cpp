#include "cli/text_format.h"

namespace {

wchar_t LowerAscii(wchar_t ch) {
    return (ch >= L'A' && ch <= L'Z') ? static_cast<wchar_t>(ch - L'A' + L'a') : ch;
}

} // namespace

std::wstring FormatDecimal(int nValue) {
    return std::to_wstring(nValue);
}

std::wstring FormatTwoDigits(unsigned nValue) {
    nValue %= 100;
    std::wstring strText(2, L'0');
    strText[0] = static_cast<wchar_t>(L'0' + nValue / 10);
    strText[1] = static_cast<wchar_t>(L'0' + nValue % 10);
    return strText;
}

std::string NarrowText(const std::wstring& strText) {
    std::string strBytes;
    strBytes.reserve(strText.size());
    for (wchar_t ch : strText) {
        unsigned long nCode = static_cast<unsigned long>(ch);
        strBytes.push_back(nCode > 0xFF ? '?' : static_cast<char>(nCode));
    }
    return strBytes;
}

int CompareNoCaseN(const wchar_t* psz1, const wchar_t* psz2, std::size_t nCount) {
    for (std::size_t i = 0; i < nCount; ++i) {
        wchar_t ch1 = LowerAscii(psz1[i]);
        wchar_t ch2 = LowerAscii(psz2[i]);
        if (ch1 != ch2) {
            return ch1 < ch2 ? -1 : 1;
        }
        if (ch1 == L'\0') {
            break;
        }
    }
    return 0;
}
