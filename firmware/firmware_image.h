// The built-in firmware images and the table from device type to image.
#pragma once

#include <cstdint>
#include <memory>

inline constexpr std::uint16_t IDR_FIRMWARE_B = 101;
inline constexpr std::uint16_t IDR_FIRMWARE_A = 102;

// An owned copy of an image; pBytes is null when there is none.
struct FIRMWARE_COPY {
    std::unique_ptr<std::uint8_t[]> pBytes;
    std::uint32_t nSize = 0;
};

// The image for device type nType as a fresh copy, or an empty copy when
// the type has no image or its resource cannot be found.
FIRMWARE_COPY LoadFirmwareImage(int nType);
