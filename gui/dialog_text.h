// The dialog's formatted texts.
#pragma once

#include <cstdint>
#include <string>

// "Device Connected - FW Version: " and the version's text (FormatVersion).
std::wstring FormatVersionLine(std::uint16_t nVersion);
// "Programming failure, Device reports %d error" for nResult.
std::wstring FormatFailureText(int nResult);
// "Orvik2 device lock not available: " and the reason, without a line end:
// what every front end says of a device that cannot be locked.
std::wstring FormatLockUnavailableText(const std::wstring& strReason);
