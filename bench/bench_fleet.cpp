// Measures `/all` from outside the process: a fleet of 1, 2, 4, 8 and 16
// simulated Orvik2-A at 2.04 updated at once in real time, each device on a
// thread of its own. The devices wait out the protocol's pauses side by
// side, so a fleet should take the time of one device and cost little more.
//
//   orvik-bench-fleet --sim PATH --work DIR

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/line_fit.h"
#include "bench/protocol_floor.h"
#include "bench/table.h"

namespace {

constexpr double FLEET_RATIO_GOAL = 1.02;
constexpr double FLEET_CPU_SHARE_GOAL = 0.02;
// The fleet whose figures carry the goals.
constexpr std::size_t GOAL_DEVICES = 8;
constexpr std::size_t FLEET_SIZES[] = {1, 2, 4, 8, 16};
// Each device is back on the bus (1.5 s after its reset) before its first
// search, 2.1 s after it.
constexpr std::uint32_t FLEET_SEARCHES = 1;

struct FLEET_RESULT {
    std::size_t nDevices = 0;
    CHILD_RUN run;
    double dFloorMs = 0; // the largest of the devices' own floors
};

// The line that ends the update of the simulator's K-th device.
std::string SuccessLine(std::size_t nDevice) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "[SIM%04zu] FW update successful", nDevice);
    return sz;
}

// One whole `/all` run and its trace, which must hold one whole update per
// device; false when the run itself failed, since its time says nothing.
bool RunFleet(const std::string& strSim, const std::string& strWork, std::size_t nDevices,
              FLEET_RESULT* pResult) {
    const std::string strTrace = strWork + "/fleet-trace-" + std::to_string(nDevices) + ".txt";
    std::filesystem::remove(strTrace);
    std::vector<std::string> args = {strSim, "/s", "/all", "--sim-trace=" + strTrace};
    for (std::size_t i = 0; i < nDevices; ++i) {
        args.push_back("--sim-device=A:0204");
    }
    std::string strError;
    CHILD_RUN& run = pResult->run;
    if (!RunChild(args, &run, &strError)) {
        std::fprintf(stderr, "orvik-bench-fleet: %s\n", strError.c_str());
        return false;
    }
    auto Fail = [&](const std::string& strWhy) {
        std::fprintf(stderr, "orvik-bench-fleet: %zu devices: %s (status %d):\n%s\n", nDevices,
                     strWhy.c_str(), run.nExitStatus, run.strStdout.c_str());
        return false;
    };
    if (run.nExitStatus != 0) {
        return Fail("the update did not succeed");
    }
    for (std::size_t nDevice = 1; nDevice <= nDevices; ++nDevice) {
        const std::string strDone = SuccessLine(nDevice);
        if (run.strStdout.find(strDone) == std::string::npos) {
            return Fail("no \"" + strDone + "\"");
        }
    }
    std::vector<FEATURE_CALL> calls;
    if (!ReadTraceFile(strTrace, &calls, &strError)) {
        return Fail(strError);
    }
    // A trace of one device names none.
    std::map<std::uint32_t, std::vector<FEATURE_CALL>> byDevice;
    for (const FEATURE_CALL& call : calls) {
        byDevice[nDevices == 1 ? 1 : call.nDevice].push_back(call);
    }
    if (byDevice.size() != nDevices || byDevice.begin()->first != 1 ||
        byDevice.rbegin()->first != nDevices) {
        return Fail("the trace holds calls of " + std::to_string(byDevice.size()) + " devices");
    }
    pResult->nDevices = nDevices;
    pResult->dFloorMs = 0;
    for (const auto& [nDevice, deviceCalls] : byDevice) {
        const EXCHANGE_COUNT count = CountExchanges(deviceCalls);
        if (const std::string strUnexpected = UnexpectedExchanges(count); !strUnexpected.empty()) {
            return Fail("device " + std::to_string(nDevice) + ": " + strUnexpected);
        }
        pResult->dFloorMs = std::max(
            pResult->dFloorMs, static_cast<double>(CommandLineFloorMs(count, FLEET_SEARCHES)));
    }
    return true;
}

double CpuShare(const CHILD_RUN& run) {
    return (run.dUserMs + run.dSystemMs) / run.dWallMs;
}

} // namespace

int main(int argc, char** argv) {
    std::string strSim;
    std::string strWork = ".";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strName = argv[i];
        if (strName == "--sim") {
            strSim = argv[i + 1];
        } else if (strName == "--work") {
            strWork = argv[i + 1];
        } else {
            strSim.clear();
            break;
        }
    }
    if (strSim.empty() || argc % 2 != 1) {
        std::fprintf(stderr, "usage: orvik-bench-fleet --sim PATH [--work DIR]\n");
        return 2;
    }

    std::vector<double> devices, rssKb;
    for (const std::size_t nDevices : FLEET_SIZES) {
        FLEET_RESULT result;
        if (!RunFleet(strSim, strWork, nDevices, &result)) {
            return 1;
        }
        const CHILD_RUN& run = result.run;
        const double dRatio = run.dWallMs / result.dFloorMs;
        const double dShare = CpuShare(run);
        std::string strGoal, strMet;
        if (nDevices == GOAL_DEVICES) {
            strGoal = "<= " + Fixed(FLEET_RATIO_GOAL, 2) +
                      ", <= " + Fixed(FLEET_CPU_SHARE_GOAL * 100, 0) + " %";
            strMet = Met(dRatio <= FLEET_RATIO_GOAL && dShare <= FLEET_CPU_SHARE_GOAL);
        }
        PrintRow("Fleet (`orvik-update-sim /s /all`, " + std::to_string(nDevices) +
                     (nDevices == 1 ? " device" : " devices") +
                     " at once, real time): wall time / the floor of one device (from its own "
                     "trace); CPU time / wall time; peak memory",
                 Fixed(run.dWallMs, 1) + " / " + Fixed(result.dFloorMs, 0) +
                     " ms = " + Fixed(dRatio, 4) + "; " + Fixed(dShare * 100, 2) + " % (" +
                     Fixed(run.dUserMs + run.dSystemMs, 1) + " ms); " +
                     Fixed(static_cast<double>(run.nMaxRssKb) / 1024.0, 1) + " MiB",
                 strGoal, strMet);
        devices.push_back(static_cast<double>(nDevices));
        rssKb.push_back(static_cast<double>(run.nMaxRssKb));
    }
    PrintRow("Fleet: peak memory each further device adds (least squares over " +
                 std::to_string(devices.size()) + " fleets of 1 to 16)",
             Fixed(FitLine(devices, rssKb).dSlope, 0) + " KiB");
    // A missed goal shows in the table; the status says whether every
    // measurement could be made.
    return 0;
}
