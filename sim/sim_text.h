// UTF-8 <-> wide text for the simulator's command line, messages and file
// names. Malformed UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::wstring SimUtf8ToWide(std::string_view str);
std::string SimWideToUtf8(std::wstring_view str);
