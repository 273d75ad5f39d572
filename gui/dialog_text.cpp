#include "gui/dialog_text.h"

#include "gui/version_text.h"

std::wstring FormatVersionLine(std::uint16_t nVersion) {
    return L"Device Connected - FW Version: " + FormatVersion(nVersion);
}

std::wstring FormatFailureText(int nResult) {
    return L"Programming failure, Device reports " + std::to_wstring(nResult) + L" error";
}

std::wstring FormatLockUnavailableText(const std::wstring& strReason) {
    return L"Orvik2 device lock not available: " + strReason;
}
