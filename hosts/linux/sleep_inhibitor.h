// The Linux host's power: holds off suspend, shutdown, idle and the lid
// switch while a transfer is open, since a laptop that suspends half-way
// leaves its device half-written. logind keeps a "block" inhibitor for as
// long as the descriptor its Inhibit call returns stays open, so one
// descriptor serves every thread's request.
#pragma once

#include <mutex>
#include <string>

#include "platform/power.h"

class CSleepInhibitor : public CPower {
public:
    CSleepInhibitor() = default;
    // Closes the descriptor of a transfer still open.
    ~CSleepInhibitor() override;
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    // One request more (bHold) or one fewer. The first request asks logind
    // for the inhibitor (bounded, see the .cpp); the last one's end closes
    // it. An end without a request is ignored. Returns the diagnostic to
    // report the first time the system cannot be held awake (no system
    // bus, no logind, refused, no answer in time); empty otherwise.
    std::wstring Request(bool bHold);
    // A request from the transfer's thread; the bus is not touched before
    // the first. Without an inhibitor the run goes on, and the runtime's
    // debug channel says why, once.
    void KeepSystemAwake(bool bAwake) override;

private:
    std::mutex m_mutex;
    int m_nRequests = 0; // requests standing, all threads together
    int m_nFd = -1;      // logind's descriptor while held
    bool m_bReported = false;
};
