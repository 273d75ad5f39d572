// The USB device descriptor that ends a firmware image: the identity the
// device presents once it restarts into the image.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "hosts/sim/sim_protocol.h"

using DEVICE_DESCRIPTOR = std::array<std::uint8_t, SIM_DESCRIPTOR_SIZE>;

inline DEVICE_DESCRIPTOR DeviceDescriptor(std::uint16_t nVendorId, std::uint16_t nProductId,
                                          std::uint16_t nVersion) {
    DEVICE_DESCRIPTOR descriptor{};
    const auto PutLe16 = [&descriptor](std::size_t nOffset, std::uint16_t nValue) {
        descriptor[nOffset] = static_cast<std::uint8_t>(nValue & 0xFF);
        descriptor[nOffset + 1] = static_cast<std::uint8_t>(nValue >> 8);
    };
    descriptor[0] = SIM_DESCRIPTOR_SIZE; // bLength
    descriptor[1] = 0x01;                // bDescriptorType: device
    PutLe16(2, 0x0100);                  // bcdUSB
    descriptor[7] = 8;                   // bMaxPacketSize0; class, subclass, protocol 0
    PutLe16(8, nVendorId);
    PutLe16(10, nProductId);
    PutLe16(12, nVersion); // bcdDevice
    descriptor[14] = 1;    // iManufacturer
    descriptor[15] = 2;    // iProduct; no iSerialNumber
    descriptor[17] = 1;    // bNumConfigurations
    return descriptor;
}

// Writes the descriptor over the image's last bytes; an image shorter than
// a descriptor is left as it is.
inline void EndWithDeviceDescriptor(std::vector<std::uint8_t>& image, std::uint16_t nVendorId,
                                    std::uint16_t nProductId, std::uint16_t nVersion) {
    if (image.size() < SIM_DESCRIPTOR_SIZE) {
        return;
    }
    const DEVICE_DESCRIPTOR descriptor = DeviceDescriptor(nVendorId, nProductId, nVersion);
    std::copy(descriptor.begin(), descriptor.end(), image.end() - SIM_DESCRIPTOR_SIZE);
}
