#include "platform/hid_host.h"

void StoreHidString(const std::u16string& str, void* pBuffer, std::uint32_t nLength) {
    auto* pBytes = static_cast<std::uint8_t*>(pBuffer);
    const std::size_t nUnits = nLength / 2;
    std::size_t k = 0;
    for (; k < str.size() && k < nUnits; ++k) {
        pBytes[2 * k] = static_cast<std::uint8_t>(str[k] & 0xFF);
        pBytes[2 * k + 1] = static_cast<std::uint8_t>(str[k] >> 8);
    }
    if (k < nUnits) {
        pBytes[2 * k] = 0;
        pBytes[2 * k + 1] = 0;
    }
}
