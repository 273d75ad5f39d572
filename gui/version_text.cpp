#include "gui/version_text.h"

namespace {

wchar_t HexDigit(unsigned nValue) {
    return L"0123456789ABCDEF"[nValue & 0xF];
}

} // namespace

std::wstring FormatVersion(std::uint16_t nVersion) {
    const unsigned nMajor = nVersion >> 8;
    const unsigned nMinor = nVersion & 0xFFu;
    std::wstring strText;
    strText += nMajor > 0xF ? HexDigit(nMajor >> 4) : L' ';
    strText += HexDigit(nMajor);
    strText += L'.';
    strText += HexDigit(nMinor >> 4);
    strText += HexDigit(nMinor);
    return strText;
}
