// Discovery on large simulated buses: `FindDevice` walks n interfaces, the
// Orvik2 listed last. The same walk made directly against the bus, without
// CHID, measures the simulator's own share, so that what is left is the
// cost of our discovery code. Each row should cost ten times the one before:
// discovery must grow linearly with the number of interfaces.
//
//   orvik-bench-discovery [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/table.h"
#include "device/chid.h"
#include "device/orvik_defs.h"
#include "platform/host.h"
#include "platform/platform_factory.h"
#include "sim/sim_bus.h"

namespace {

constexpr double LINEAR_GROWTH_LIMIT = 15.0; // per tenfold rise in interfaces
const std::vector<long> BUS_SIZES = {10, 100, 1000, 10000};

// A bus of nInterfaces: other vendors' interfaces, then one Orvik2-A.
struct BUS_FIXTURE {
    CVirtualClock clock;
    CSimBus bus{clock};
    std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CImageSource> pImages = CreatePlatformImageSource();

    explicit BUS_FIXTURE(long nInterfaces) {
        for (long i = 0; i + 1 < nInterfaces; ++i) {
            bus.AddOtherVendor(static_cast<std::uint16_t>(0x0400 + i % 0x100),
                               static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i % 7));
        }
        bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        HOST_SERVICES services;
        services.pHid = &bus;
        services.pClock = &clock;
        services.pImages = pImages.get();
        services.pRuntime = pRuntime.get();
        SetHostServices(services);
    }
    ~BUS_FIXTURE() { SetHostServices(HOST_SERVICES{}); }
};

// The host calls of one enumeration, as discovery makes them, with nothing
// of CHID around them: one reused detail buffer, no identity kept.
bool WalkBus(CHidHost& host, std::vector<std::uint8_t>& detail) {
    const HID_SET hSet = host.OpenSet();
    if (hSet == HID_SET_NONE) {
        return false;
    }
    bool bFound = false;
    for (std::uint32_t nIndex = 0; !bFound && host.EnumInterface(hSet, nIndex); ++nIndex) {
        const std::uint32_t nSize = host.GetDetailSize(hSet, nIndex);
        if (nSize == 0) {
            continue;
        }
        if (detail.size() < nSize) {
            detail.resize(nSize);
        }
        if (!host.GetDetail(hSet, nIndex, detail.data(), nSize)) {
            continue;
        }
        const HID_HANDLE h = host.Open(detail.data(), nSize);
        if (h == HID_INVALID_HANDLE) {
            continue;
        }
        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
        if (!host.GetAttributes(h, &attributes) || attributes.VendorID != DEVICE_VENDOR_ID ||
            (attributes.ProductID != PRODUCT_ID_A && attributes.ProductID != PRODUCT_ID_B)) {
            host.Close(h);
            continue;
        }
        std::uint8_t text[100];
        host.GetManufacturerString(h, text, sizeof text);
        host.GetProductString(h, text, sizeof text);
        HID_CAPS caps{};
        if (host.GetCaps(h, &caps) && caps.Usage == 0) {
            const HID_HANDLE hControl = host.Open(detail.data(), nSize);
            host.Close(hControl);
            bFound = true;
        }
        host.Close(h);
    }
    host.CloseSet(hSet);
    return bFound;
}

void BM_FindDevice(benchmark::State& state) {
    BUS_FIXTURE fixture(state.range(0));
    std::unique_ptr<CHID> pHid = std::make_unique<CHID>();
    for (auto _ : state) {
        if (!pHid->FindDevice()) {
            state.SkipWithError("FindDevice did not find the Orvik2");
            break;
        }
    }
    // The connection holds the device and its control handle; a later
    // enumeration must not leave the handles it replaced open.
    if (fixture.bus.OpenHandleCount() > 2) {
        state.SkipWithError(
            ("handles left open: " + std::to_string(fixture.bus.OpenHandleCount())).c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BusWalk(benchmark::State& state) {
    BUS_FIXTURE fixture(state.range(0));
    std::vector<std::uint8_t> detail;
    for (auto _ : state) {
        if (!WalkBus(fixture.bus, detail)) {
            state.SkipWithError("the walk did not find the Orvik2");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Prints the usual console report on stderr and keeps the results.
class CCollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            RESULT& result = m_results[run.benchmark_name()];
            result.bError = run.error_occurred;
            result.strError = run.error_message;
            result.dNsPerIteration =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }

    struct RESULT {
        double dNsPerIteration = 0;
        bool bError = true;
        std::string strError = "not run";
    };
    std::map<std::string, RESULT> m_results;
};

std::string Us(double dNs) {
    return Fixed(dNs / 1000.0, dNs < 10000 ? 3 : 1) + " µs";
}

} // namespace

BENCHMARK(BM_FindDevice)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_BusWalk)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CCollectingReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int nStatus = 0;
    double dPrevOwnNs = 0;
    double dPrevTotalNs = 0;
    for (long n : BUS_SIZES) {
        const auto& find = reporter.m_results["BM_FindDevice/" + std::to_string(n)];
        const auto& walk = reporter.m_results["BM_BusWalk/" + std::to_string(n)];
        const std::string strWhat =
            "Discovery, " + std::to_string(n) + " interfaces (Orvik2 last): `FindDevice`";
        if (find.bError || walk.bError) {
            PrintRow(strWhat, "failed: " + (find.bError ? find.strError : walk.strError), "", "NO");
            nStatus = 1;
            continue;
        }
        const double dOwnNs = find.dNsPerIteration - walk.dNsPerIteration;
        const double dn = static_cast<double>(n);
        std::string strMeasured =
            Us(find.dNsPerIteration) + " per call; per interface: " + Fixed(dOwnNs / dn, 1) +
            " ns our code + " + Fixed(walk.dNsPerIteration / dn, 1) + " ns simulator";
        std::string strGoal, strMet;
        if (dPrevTotalNs > 0) {
            const double dGrowth = find.dNsPerIteration / dPrevTotalNs;
            const double dOwnGrowth = dPrevOwnNs > 0 ? dOwnNs / dPrevOwnNs : 0;
            strMeasured +=
                "; growth x" + Fixed(dGrowth, 1) + " (our code x" + Fixed(dOwnGrowth, 1) + ")";
            strGoal = "linear (x10 per row)";
            strMet = Met(dGrowth <= LINEAR_GROWTH_LIMIT && dOwnGrowth <= LINEAR_GROWTH_LIMIT);
        }
        PrintRow(strWhat, strMeasured, strGoal, strMet);
        dPrevOwnNs = dOwnNs;
        dPrevTotalNs = find.dNsPerIteration;
    }
    return nStatus;
}
