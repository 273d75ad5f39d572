// The system's message text for a Win32 error code, the one way this host
// turns an error into words.
#pragma once

#include <string>

#include "hosts/win32/win32.h"

// FormatMessageW's text for nError in the user's language, on one line (the
// line end it carries taken off); empty when the system has none.
std::wstring SystemErrorText(DWORD nError);
