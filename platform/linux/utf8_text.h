// Conversions between the core's wide text (UTF-32 wchar_t here) and the
// UTF-8 of the Linux command line, file names and terminals.
#pragma once

#include <string>

// Invalid input (a stray byte, a surrogate, a value past U+10FFFF) becomes
// U+FFFD, so nothing is dropped silently.
std::wstring WideFromUtf8(const std::string& strText);
std::string Utf8FromWide(const std::wstring& strText);
