// The SHA-256 digest of a firmware image, as a recording names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "sha256:" followed by the 64 lower-case hex digits of the SHA-256 of the
// nSize bytes at pBytes (pBytes may be null when nSize is 0).
std::string ImageDigest(const std::uint8_t* pBytes, std::size_t nSize);

// The digest of the image LoadFirmwareImage gives for nDeviceType; "" when
// the type has no image or the image source has none for it.
std::string BuiltInImageDigest(int nDeviceType);
