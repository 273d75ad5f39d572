// The trace of the simulator's feature calls: one line per call, the time
// in milliseconds since the program started, SET or GET, and the 40 bytes
// of the buffer after the call as lower-case hex; with several devices
// attached, the number of the device called (counting from 1, in the order
// they were attached).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "hosts/sim/sim_bus.h"

// The 40 bytes of a report as 80 lower-case hex digits, byte 0 first: as
// the trace and a recording write them.
std::string ReportHex(const SIM_REPORT& report);

// "<ms> SET|GET <80 hex digits>[ <device>]\n".
std::string FormatTraceLine(const SIM_FEATURE_CALL& call, std::uint64_t nOriginMs,
                            bool bNameDevice = false);

class CSimTrace {
public:
    CSimTrace() = default;
    CSimTrace(const CSimTrace&) = delete;
    CSimTrace& operator=(const CSimTrace&) = delete;
    // Writes out every line still pending.
    ~CSimTrace();

    // Opens the file for appending (created if absent), the name taken as
    // the command line gave it. False when it cannot be opened.
    bool Open(const std::wstring& strFile, std::uint64_t nOriginMs, bool bNameDevices = false);
    // Hands the line of one call to the trace's own writer thread, which
    // pushes it out within a round of 50 ms: a program that does not end
    // normally loses at most its last round. The file's I/O stays off the
    // calling thread: the trace must not slow down the update it records.
    void Write(const SIM_FEATURE_CALL& call);
    // Returns once every line written so far is in the file.
    void Flush();

private:
    void Close();
    void WriteLines();

    std::ofstream m_file;
    std::uint64_t m_nOriginMs = 0;
    bool m_bNameDevices = false;

    std::mutex m_lock;
    std::condition_variable m_pending;
    std::condition_variable m_written;
    std::string m_strPending;
    std::uint64_t m_nLinesQueued = 0;
    std::uint64_t m_nLinesWritten = 0;
    bool m_bWriterAwake = false; // woken, it will look for lines again
    bool m_bStop = false;
    std::thread m_writer;
};
