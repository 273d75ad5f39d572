// The feature-report layout spoken with the device's update interface.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t FEATURE_REPORT_SIZE = 40;

// Byte 1: command code.
inline constexpr std::uint8_t CMD_START = 0x01;
inline constexpr std::uint8_t CMD_DATA = 0x02;
inline constexpr std::uint8_t CMD_IDENTIFY = 0x08;
inline constexpr std::uint8_t CMD_RESET = 0xFF;

// Byte positions.
inline constexpr std::uint32_t REPORT_ID_BYTE = 0;
inline constexpr std::uint32_t REPORT_CMD_BYTE = 1;
inline constexpr std::uint32_t REPORT_STATUS_BYTE = 2;     // replies to DATA / end of data
inline constexpr std::uint32_t REPORT_GENERATION_BYTE = 2; // reply to IDENTIFY
inline constexpr std::uint32_t REPORT_LENGTH_BYTE = 2;     // DATA request
inline constexpr std::uint32_t REPORT_OFFSET_LO_BYTE = 3;
inline constexpr std::uint32_t REPORT_OFFSET_HI_BYTE = 4;
inline constexpr std::uint32_t REPORT_PAYLOAD_BYTE = 5;
inline constexpr std::uint32_t REPORT_CAPACITY_BYTE = 5;   // START reply, 16-bit LE
inline constexpr std::uint32_t REPORT_BLOCK_SIZE_BYTE = 7; // START reply, 16-bit LE

// Largest block one DATA request can carry.
inline constexpr std::uint32_t REPORT_MAX_PAYLOAD = FEATURE_REPORT_SIZE - REPORT_PAYLOAD_BYTE;

// IDENTIFY reply byte 2 of the successor generation.
inline constexpr std::uint8_t IDENTIFY_SUCCESSOR_MARK = 0x03;
