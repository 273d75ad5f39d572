#include "platform/hex_text.h"

std::string LowerHex(const std::uint8_t* pBytes, std::size_t nSize) {
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    std::string strHex;
    strHex.reserve(2 * nSize);
    for (std::size_t i = 0; i < nSize; ++i) {
        strHex.push_back(HEX_DIGITS[pBytes[i] >> 4]);
        strHex.push_back(HEX_DIGITS[pBytes[i] & 0x0F]);
    }
    return strHex;
}
