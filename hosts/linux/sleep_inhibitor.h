// Holds off suspend, shutdown, idle and the lid switch while a transfer is
// open: a laptop that suspends half-way leaves its device half-written.
// logind keeps a "block" inhibitor for as long as the descriptor its Inhibit
// call returns stays open, so one descriptor serves every thread's request.
#pragma once

#include <mutex>
#include <string>

class CSleepInhibitor {
public:
    CSleepInhibitor() = default;
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // One request more (bHold) or one fewer. The first request asks logind
    // for the inhibitor (bounded, see the .cpp); the last one's end closes
    // it. An end without a request is ignored. Returns the diagnostic to
    // report the first time the system cannot be held awake (no system
    // bus, no logind, refused, no answer in time); empty otherwise.
    std::wstring Request(bool bHold);

private:
    std::mutex m_mutex;
    int m_nRequests = 0; // requests standing, all threads together
    int m_nFd = -1;      // logind's descriptor while held
    bool m_bReported = false;
};
