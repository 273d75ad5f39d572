// The pauses the device's protocol asks for around a feature exchange: the
// device acts on some requests before it has a reply.
#pragma once

#include <cstdint>

// Between an IDENTIFY request and the fetch of its reply.
inline constexpr std::uint32_t IDENTIFY_REPLY_PAUSE_MS = 50;
// Between a START request and the fetch of its reply.
inline constexpr std::uint32_t START_REPLY_PAUSE_MS = 100;
// Before a RESET request, and between it and the fetch of its reply.
inline constexpr std::uint32_t RESET_REQUEST_PAUSE_MS = 400;
inline constexpr std::uint32_t RESET_REPLY_PAUSE_MS = 100;
