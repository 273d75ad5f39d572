// The simulated firmware's own values on the wire: its refusal codes, its
// IDENTIFY answers and the defaults of its START reply and return.
#pragma once

#include <cstdint>

// Status byte of a DATA / end-of-data reply. Nonzero values are the
// firmware's own refusal codes.
inline constexpr std::uint8_t SIM_STATUS_OK = 0x00;
inline constexpr std::uint8_t SIM_STATUS_BAD_LENGTH = 0x81;      // not the block size of START
inline constexpr std::uint8_t SIM_STATUS_BAD_OFFSET = 0x82;      // not the next block
inline constexpr std::uint8_t SIM_STATUS_OVER_CAPACITY = 0x83;   // data beyond the flash
inline constexpr std::uint8_t SIM_STATUS_NOT_IN_TRANSFER = 0x84; // no START before it
inline constexpr std::uint8_t SIM_STATUS_IMAGE_INVALID = 0x85;   // no descriptor of this device
inline constexpr std::uint8_t SIM_STATUS_UNKNOWN_COMMAND = 0x86; // command byte not known

// Byte 1 of a reply that the firmware garbles (start-nak, bad-reply,
// eod-bad-reply).
inline constexpr std::uint8_t SIM_GARBLED_COMMAND = 0xEE;

// What the reply-noise setting puts in the reply bytes the protocol leaves
// undefined.
inline constexpr std::uint8_t SIM_REPLY_NOISE = 0xA5;

// IDENTIFY reply byte 2: the Orvik2 generation, and the successor.
inline constexpr std::uint8_t SIM_GENERATION_ORVIK2 = 0x02;
inline constexpr std::uint8_t SIM_GENERATION_ORVIK3 = 0x03;

inline constexpr std::uint16_t SIM_DEFAULT_CAPACITY = 6144;
inline constexpr std::uint16_t SIM_DEFAULT_BLOCK_SIZE = 32;
inline constexpr std::uint32_t SIM_DEFAULT_RETURN_DELAY_MS = 1500;

// The device descriptor at the end of an image.
inline constexpr std::uint32_t SIM_DESCRIPTOR_SIZE = 18;
