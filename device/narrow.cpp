// Narrowing of the identity texts, in place in their own buffer.
#include "device/chid.h"

void NarrowDeviceString(char (&szText)[DEVICE_STRING_SIZE]) {
    // Code unit k sits in bytes 2k (low) and 2k+1; byte k is written only
    // after byte 2k has been read, so the walk never reads what it wrote.
    constexpr std::uint32_t nMaxChars = DEVICE_STRING_SIZE / 2;
    for (std::uint32_t k = 1; k < nMaxChars; ++k) {
        const char chLow = szText[2 * k];
        szText[k] = chLow;
        if (chLow == 0) {
            return;
        }
    }
    szText[nMaxChars] = 0;
}
