// Builds the bytes of an Orvik2 firmware image. The committed image files
// are made by this code and nothing else, so anyone can remake them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What tells the two variants apart.
struct IMAGE_VARIANT {
    std::uint16_t nProductId;   // idProduct of the device descriptor
    std::string strProductName; // USB product string, ASCII
};

inline constexpr std::uint32_t IMAGE_SIZE = 5964;

// Layout of an image, from its first byte (offsets in bytes).
inline constexpr std::uint32_t IMAGE_VECTOR_COUNT = 16;
inline constexpr std::uint32_t IMAGE_CODE_OFFSET = IMAGE_VECTOR_COUNT * 4;
inline constexpr std::uint32_t IMAGE_STACK_TOP = 0x20000800;
inline constexpr std::uint32_t IMAGE_LOAD_ADDRESS = 0x00000000;
inline constexpr std::uint32_t IMAGE_PATTERN_SEED = 0x4F52564B; // "ORVK"

// The USB strings every image carries.
inline constexpr const char* IMAGE_MANUFACTURER = "Orvik";

// The full image of one variant, IMAGE_SIZE bytes. Deterministic: the same
// variant always gives the same bytes.
std::vector<std::uint8_t> BuildFirmwareImage(const IMAGE_VARIANT& variant);

// The variants shipped: Orvik2-B (resource 101) and Orvik2-A (resource 102).
IMAGE_VARIANT ImageVariantA();
IMAGE_VARIANT ImageVariantB();
