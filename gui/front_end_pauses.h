// The timeline that both front ends keep around an update: the pace of the
// blocks and the wait for the device after its reset.
#pragma once

#include <cstdint>

// One DATA block a period: the dialog's download tick, and the command
// line's pause after each block.
inline constexpr std::uint32_t BLOCK_PERIOD_MS = 10;
// Pause after the last block, while the device restarts.
inline constexpr std::uint32_t RESET_PAUSE_MS = 2000;
// The dialog's poll tick, and the command line's pause before each search
// for the device that comes back.
inline constexpr std::uint32_t DEVICE_POLL_PERIOD_MS = 100;
// Poll periods of the wait that follows the reset pause: the command line
// searches in each and gives up after the last; the dialog lets them pass
// without a search, then searches at every tick until the device is back.
inline constexpr int RETURN_POLLS = 50;
