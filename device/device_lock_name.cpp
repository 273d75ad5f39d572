// The name of the lock that keeps two updaters off one device.
#include <cstdint>
#include <string>

#include "device/chid.h"

namespace {

constexpr const char* LOCK_NAME_PREFIX = "orvik2-";
// A name longer than the hosts allow keeps this much of its readable part
// and ends in a hash of the whole key.
constexpr std::size_t LOCK_NAME_KEPT = 96;

bool IsPlainByte(unsigned char byValue) {
    return (byValue >= 'a' && byValue <= 'z') || (byValue >= 'A' && byValue <= 'Z') ||
           (byValue >= '0' && byValue <= '9') || byValue == '.' || byValue == '_' || byValue == '-';
}

// FNV-1a, 64 bits: the same key gives the same name in every process.
std::uint64_t HashOf(const std::string& strKey) {
    std::uint64_t nHash = 14695981039346656037ull;
    for (unsigned char byValue : strKey) {
        nHash ^= byValue;
        nHash *= 1099511628211ull;
    }
    return nHash;
}

void AppendHex(std::string& strOut, std::uint64_t nValue, int nDigits) {
    static const char s_szDigits[] = "0123456789abcdef";
    for (int i = nDigits - 1; i >= 0; --i) {
        strOut += s_szDigits[(nValue >> (4 * i)) & 0xF];
    }
}

} // namespace

std::string DeviceLockName(const std::string& strPhysicalKey, const std::string& strInterfaceKey) {
    // Two interfaces of one device share its physical key; without one, the
    // interface stands for its device.
    const std::string& strKey = strPhysicalKey.empty() ? strInterfaceKey : strPhysicalKey;
    const char* pszKind = strPhysicalKey.empty() ? "if-" : "dev-";

    // Every other byte as %XX: two keys give two names (a long one up to its
    // hash), and no name holds a path separator or a character that a
    // kernel object's name refuses.
    std::string strName = std::string(LOCK_NAME_PREFIX) + pszKind;
    for (unsigned char byValue : strKey) {
        if (IsPlainByte(byValue)) {
            strName += static_cast<char>(byValue);
        } else {
            strName += '%';
            AppendHex(strName, byValue, 2);
        }
    }
    if (strName.size() > DEVICE_LOCK_NAME_MAX) {
        strName.resize(LOCK_NAME_KEPT);
        strName += '-';
        AppendHex(strName, HashOf(strKey), 16);
    }
    return strName;
}
