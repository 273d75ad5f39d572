// Identity of the Orvik2 family and the values that every subsystem shares.
#pragma once

#include <cstdint>

// The family's USB vendor ID (build-time constant).
#ifndef ORVIK_DEVICE_VENDOR_ID
#define ORVIK_DEVICE_VENDOR_ID 0x3F1A
#endif
inline constexpr std::uint16_t DEVICE_VENDOR_ID = ORVIK_DEVICE_VENDOR_ID;

inline constexpr std::uint16_t PRODUCT_ID_A = 0x1001;
inline constexpr std::uint16_t PRODUCT_ID_B = 0x1002;

// Device type codes.
inline constexpr int DEVICE_TYPE_A = 2;
inline constexpr int DEVICE_TYPE_B = 18;
inline constexpr int DEVICE_TYPE_SUCCESSOR = 3;

// Firmware versions: high byte major, low byte minor.
inline constexpr int FW_VERSION_CURRENT = 0x0205;
inline constexpr int FW_VERSION_MIN_UPDATABLE = 0x0200;
