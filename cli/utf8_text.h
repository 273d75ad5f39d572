// Conversions between the core's wide text (UTF-32 wchar_t here) and the
// UTF-8 of the Linux command line, file names and terminals.
#pragma once

#include <string>

// Linux file names are bytes, not always UTF-8: each byte that is not part
// of a valid sequence becomes U+DC80 + byte (a lone low surrogate, which
// valid UTF-8 never yields), and Utf8FromWide turns it back into that byte,
// so a name from the command line opens the same file.
std::wstring WideFromUtf8(const std::string& strText);
// Other characters that UTF-8 cannot carry (other surrogates, values past
// U+10FFFF) become U+FFFD.
std::string Utf8FromWide(const std::wstring& strText);
