// UTF-8 <-> wide text for the simulator's messages on stderr and its trace
// file name. Malformed UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::wstring SimUtf8ToWide(std::string_view str);
std::string SimWideToUtf8(std::wstring_view str);
