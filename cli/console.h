// The command line's console: stdout, through the host's runtime.
#pragma once

#include <string>

// Shows text on the console at once.
void ConsolePrint(const std::wstring& strText);
