// The protocol's floor of an update: the pauses that the device's protocol
// and the front ends' fixed timeline force on a run, counted from the run's
// own feature calls. Whatever a run takes beyond it is the updater's cost.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The pauses of the exchanges and of the front ends are the updater's own.
#include "device/exchange_pauses.h"
#include "gui/front_end_pauses.h"

// One feature call: the time it was made, the buffer after it and, in the
// trace of several devices, the device called.
struct FEATURE_CALL {
    std::uint64_t nTimeMs = 0;
    bool bSet = false;
    std::array<std::uint8_t, 40> buffer{};
    std::uint32_t nDevice = 0; // counting from 1; 0 when the trace names none
};

// The exchanges of a run, told apart by the requests (set-feature calls).
struct EXCHANGE_COUNT {
    std::uint32_t nIdentify = 0;
    std::uint32_t nStart = 0;
    std::uint32_t nBlocks = 0;    // DATA with a length
    std::uint32_t nEndOfData = 0; // DATA with length 0
    std::uint32_t nReset = 0;
    std::uint32_t nOther = 0;
    std::uint64_t nFirstBlockMs = 0; // time of the first and last DATA request
    std::uint64_t nLastBlockMs = 0;
    // Every block of one length, block k at offset k x length: the trace is
    // one whole transfer, read correctly.
    bool bBlocksInOrder = true;
};

// Parses one line "MS SET|GET HEX80[ DEVICE]". False when the line is not one.
bool ParseTraceLine(const std::string& strLine, FEATURE_CALL* pCall);
// Reads a whole trace file; false when it cannot be read or a line is bad.
bool ReadTraceFile(const std::string& strPath, std::vector<FEATURE_CALL>* pCalls,
                   std::string* pstrError);

// Counts the requests made at or after nFromMs.
EXCHANGE_COUNT CountExchanges(const std::vector<FEATURE_CALL>& calls, std::uint64_t nFromMs = 0);

// Empty when the count is one whole update (one START, at least two blocks
// in order, one end of data, one RESET); else what it holds instead.
std::string UnexpectedExchanges(const EXCHANGE_COUNT& count);

// The floor of a command-line update: every exchange's pauses, 10 ms after
// each block but the last, 2000 ms after the transfer and nSearches pauses of
// 100 ms before the searches for the device that came back.
std::uint64_t CommandLineFloorMs(const EXCHANGE_COUNT& count, std::uint32_t nSearches);

// The floor of a dialog update from the click: the exchanges' pauses, one
// 10 ms tick per block, 2000 ms after the transfer, the quiet poll ticks and
// nSearches ticks that search.
std::uint64_t DialogFloorMs(const EXCHANGE_COUNT& count, std::uint32_t nSearches);
