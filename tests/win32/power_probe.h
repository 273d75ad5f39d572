// What the calling thread has asked of the system's power management, for
// the tests of the Windows build.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t PROBE_ES_SYSTEM_REQUIRED = 0x00000001;
inline constexpr std::uint32_t PROBE_ES_CONTINUOUS = 0x80000000;

// The thread's standing request (ES_ flags); the request is cleared by the
// reading.
std::uint32_t ProbeTakeExecutionState();
