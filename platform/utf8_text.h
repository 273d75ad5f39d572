// Conversions between the core's wide text and UTF-8: the Linux command
// line, file names and terminals, and the simulator's messages and trace
// file name on either platform. wchar_t is UTF-32 on Linux and UTF-16 on
// Windows; each is converted as what it is (a character above U+FFFF is one
// unit on Linux, a surrogate pair on Windows).
#pragma once

#include <string>
#include <vector>

// Where wchar_t is UTF-32 (Linux), file names are bytes, not always UTF-8:
// each byte that is not part of a valid sequence becomes U+DC80 + byte (a
// lone low surrogate, which valid UTF-8 never yields), and Utf8FromWide turns
// it back into that byte, so a name from the command line opens the same
// file. Where wchar_t is UTF-16 (Windows), names are wide text already and
// no byte is kept: such a byte becomes U+FFFD.
std::wstring WideFromUtf8(const std::string& strText);
// Other text that UTF-8 cannot carry (a surrogate that is neither a kept
// byte nor half of a UTF-16 pair, a value past U+10FFFF) becomes U+FFFD.
std::string Utf8FromWide(const std::wstring& strText);

// A UTF-8 command line as the entry takes it: each argument made wide as
// WideFromUtf8 does (a null argument as empty), and a null after the last.
class CWideArguments {
public:
    CWideArguments(int argc, const char* const* argv);
    const wchar_t* const* Argv() const { return m_argv.data(); }

private:
    std::vector<std::wstring> m_args;
    std::vector<const wchar_t*> m_argv;
};
