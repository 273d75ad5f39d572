// The simulated bus's record of feature calls as the floor counts them.
#pragma once

#include <vector>

#include "bench/protocol_floor.h"
#include "hosts/sim/sim_bus.h"

inline std::vector<FEATURE_CALL> FeatureCallsOf(const std::vector<SIM_FEATURE_CALL>& record) {
    std::vector<FEATURE_CALL> calls;
    calls.reserve(record.size());
    for (const SIM_FEATURE_CALL& entry : record) {
        FEATURE_CALL call;
        call.nTimeMs = entry.nTimeMs;
        call.bSet = entry.bSet;
        call.buffer = entry.buffer;
        calls.push_back(call);
    }
    return calls;
}
