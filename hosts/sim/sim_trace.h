// The trace of the simulator's feature calls: one line per call, the time
// in milliseconds since the program started, SET or GET, and the 40 bytes
// of the buffer after the call as lower-case hex.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "hosts/sim/sim_bus.h"

// "<ms> SET|GET <80 hex digits>\n".
std::string FormatTraceLine(const SIM_FEATURE_CALL& call, std::uint64_t nOriginMs);

class CSimTrace {
public:
    CSimTrace() = default;
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;

    // Opens the file for appending (created if absent), the name taken as
    // the command line gave it. False when it cannot be opened.
    bool Open(const std::wstring& strFile, std::uint64_t nOriginMs);
    // Appends the line of one call and pushes it out at once, so the trace
    // is whole even when the program does not end normally.
    void Write(const SIM_FEATURE_CALL& call);

private:
    std::ofstream m_file;
    std::uint64_t m_nOriginMs = 0;
};
