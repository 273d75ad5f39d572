#include "gui/dialog_text.h"

namespace {

wchar_t HexDigit(unsigned nValue) {
    return L"0123456789ABCDEF"[nValue & 0xF];
}

} // namespace

std::wstring FormatVersionLine(int nVersion) {
    const unsigned nMajor = (static_cast<unsigned>(nVersion) >> 8) & 0xFF;
    const unsigned nMinor = static_cast<unsigned>(nVersion) & 0xFF;
    std::wstring strLine = L"Device Connected - FW Version: ";
    strLine += nMajor > 0xF ? HexDigit(nMajor >> 4) : L' ';
    strLine += HexDigit(nMajor);
    strLine += L'.';
    strLine += HexDigit(nMinor >> 4);
    strLine += HexDigit(nMinor);
    return strLine;
}

std::wstring FormatFailureText(int nResult) {
    return L"Programming failure, Device reports " + std::to_wstring(nResult) + L" error";
}
