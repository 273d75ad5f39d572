// Bytes as lower-case hex digits: a report in a recording or a trace, an
// image's digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Two lower-case hex digits for each of the nSize bytes at pBytes, in order.
std::string LowerHex(const std::uint8_t* pBytes, std::size_t nSize);
