// The system's message text for an error code, as FormatMessageW gives it.
#pragma once

#include "hosts/win32/win32.h"

#include <string>

// The whole text, its line end included; empty when the system has none.
std::wstring SystemMessageText(DWORD nError);
// Its first line only.
std::wstring SystemMessageLine(DWORD nError);
