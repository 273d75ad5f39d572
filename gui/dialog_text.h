// The dialog's formatted texts.
#pragma once

#include <string>

// "Device Connected - FW Version: %2X.%.2X" for nVersion: the high byte in
// upper-case hex, blank-padded to two places, a dot, the low byte as two
// hex digits.
std::wstring FormatVersionLine(int nVersion);
// "Programming failure, Device reports %d error" for nResult.
std::wstring FormatFailureText(int nResult);
