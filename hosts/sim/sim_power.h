// The simulator's power: the requests are recorded, never made of the
// system, so a simulated update holds no real machine awake. A test reads
// the record; the program keeps it to itself.
#pragma once

#include <mutex>
#include <vector>

#include "platform/power.h"

class CSimPower : public CPower {
public:
    void KeepSystemAwake(bool bAwake) override;
    // Every request in the order made, all threads together.
    std::vector<bool> Requests() const;
    // True while a request stands: more made with true than with false,
    // an end without a request not counted.
    bool KeptAwake() const;

private:
    mutable std::mutex m_lock;
    std::vector<bool> m_requests;
    int m_nStanding = 0;
};
