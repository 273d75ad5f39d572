// The serial number string as the core holds it.
#include "device/chid.h"
#include "platform/utf16_text.h"

std::wstring DecodeDeviceSerial(const std::uint8_t* pBuffer, std::uint32_t nLength) {
    std::wstring strSerial;
    if (pBuffer == nullptr) {
        return strSerial;
    }
    // Bounded by the buffer and by what a USB string can hold, whatever the
    // device put there.
    std::uint32_t nUnits = nLength / 2;
    if (nUnits > DEVICE_SERIAL_MAX_UNITS) {
        nUnits = static_cast<std::uint32_t>(DEVICE_SERIAL_MAX_UNITS);
    }
    const auto Unit = [pBuffer](std::uint32_t k) {
        return static_cast<char32_t>(pBuffer[2 * k] | (pBuffer[2 * k + 1] << 8));
    };
    for (std::uint32_t k = 0; k < nUnits; ++k) {
        const char32_t c = Unit(k);
        if (c == 0) {
            break;
        }
        if (IsHighSurrogate(c) && k + 1 < nUnits && IsLowSurrogate(Unit(k + 1))) {
            const char32_t cLow = Unit(++k);
            // UTF-16 wide text (Windows) holds a pair as two units; UTF-32
            // (Linux) one.
            if (WIDE_IS_UTF16) {
                strSerial.push_back(static_cast<wchar_t>(c));
                strSerial.push_back(static_cast<wchar_t>(cLow));
            } else {
                strSerial.push_back(
                    static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (cLow - 0xDC00)));
            }
        } else {
            strSerial.push_back(static_cast<wchar_t>(c));
        }
    }
    return strSerial;
}
