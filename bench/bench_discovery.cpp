// Discovery on large buses: `FindDevice` walks n interfaces, the Orvik2
// listed last. The same walk made directly against the host, without CHID,
// gives the host's own share. On the simulated bus that shows what the
// simulator costs; on a flat host, whose calls cost the same whatever the
// number of interfaces, the difference is the cost of our discovery code
// alone, which must grow linearly: ten times the interfaces, ten times
// the time.
//
//   orvik-bench-discovery [Google Benchmark options]

#include <benchmark/benchmark.h>
#include <hidapi/hidapi.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/flat_host.h"
#include "bench/table.h"
#include "device/chid.h"
#include "firmware/orvik_defs.h"
#include "hosts/linux/hid_host_hidapi.h"
#include "hosts/sim/sim_bus.h"
#include "platform/platform_services.h"

namespace {

constexpr double LINEAR_GROWTH_LIMIT = 15.0; // per tenfold rise in interfaces
const std::vector<long> BUS_SIZES = {10, 100, 1000, 10000};

// Other vendors' interfaces first, the Orvik2-A's update interface last.
template <class ADD_OTHER, class ADD_ORVIK2>
void FillBus(long nInterfaces, ADD_OTHER addOther, ADD_ORVIK2 addOrvik2) {
    for (long i = 0; i + 1 < nInterfaces; ++i) {
        addOther(static_cast<std::uint16_t>(0x0400 + i % 0x100), static_cast<std::uint16_t>(i),
                 static_cast<std::uint16_t>(i % 7));
    }
    addOrvik2();
}

// Installs a host for discovery on virtual time beside the platform's other
// services; the runtime takes the diagnostics.
class CServices {
public:
    explicit CServices(CHidHost& host)
        : m_platform(HOST_SERVICES{.pHid = &host, .pClock = &m_clock}) {}
    CVirtualClock& Clock() { return m_clock; }

private:
    CVirtualClock m_clock;
    CPlatformServices m_platform;
};

struct SIM_FIXTURE {
    CVirtualClock clock;
    CSimBus bus{clock};
    explicit SIM_FIXTURE(long nInterfaces) {
        FillBus(
            nInterfaces,
            [this](std::uint16_t nVendor, std::uint16_t nProduct, std::uint16_t nUsage) {
                bus.AddOtherVendor(nVendor, nProduct, nUsage);
            },
            [this] { bus.AddOrvik2(PRODUCT_ID_A, 0x0204); });
    }
    CHidHost& Host() { return bus; }
    int OpenHandles() const { return bus.OpenHandleCount(); }
};

struct FLAT_FIXTURE {
    CFlatHost host;
    explicit FLAT_FIXTURE(long nInterfaces) {
        FillBus(
            nInterfaces,
            [this](std::uint16_t nVendor, std::uint16_t nProduct, std::uint16_t nUsage) {
                host.Add(nVendor, nProduct, 0x0100, nUsage);
            },
            [this] { host.Add(DEVICE_VENDOR_ID, PRODUCT_ID_A, 0x0204, 0); });
    }
    CHidHost& Host() { return host; }
    int OpenHandles() const { return host.OpenHandleCount(); }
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
        host.GetString(h, HID_STRING_MANUFACTURER, text, sizeof text);
        host.GetString(h, HID_STRING_PRODUCT, text, sizeof text);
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

template <class FIXTURE> void BM_FindDevice(benchmark::State& state) {
    FIXTURE fixture(state.range(0));
    CServices services(fixture.Host());
    std::unique_ptr<CHID> pHid = std::make_unique<CHID>();
    for (auto _ : state) {
        if (!pHid->FindDevice()) {
            state.SkipWithError("FindDevice did not find the Orvik2");
            break;
        }
    }
    // The connection holds the device and its control handle; a later
    // enumeration must not leave the handles it replaced open.
    if (fixture.OpenHandles() > 2) {
        state.SkipWithError(
            ("handles left open: " + std::to_string(fixture.OpenHandles())).c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class FIXTURE> void BM_Walk(benchmark::State& state) {
    FIXTURE fixture(state.range(0));
    std::vector<std::uint8_t> detail;
    for (auto _ : state) {
        if (!WalkBus(fixture.Host(), detail)) {
            state.SkipWithError("the walk did not find the Orvik2");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What hid_enumerate hands the Linux host: n interfaces, each path listed
// twice, as hidapi lists a path once per collection.
class CHidapiList {
public:
    explicit CHidapiList(long nInterfaces) {
        for (long i = 0; i < nInterfaces; ++i) {
            m_paths.push_back("/dev/hidraw" + std::to_string(i));
        }
        m_entries.resize(2 * m_paths.size());
        for (std::size_t k = 0; k < m_entries.size(); ++k) {
            hid_device_info& entry = m_entries[k];
            entry = hid_device_info{};
            entry.path = m_paths[k / 2].data();
            entry.vendor_id = static_cast<unsigned short>(0x0400 + k / 2 % 0x100);
            entry.product_id = static_cast<unsigned short>(k / 2);
            entry.usage_page = 1;
            entry.usage = static_cast<unsigned short>(k % 2 ? 1 : 6);
            entry.next = k + 1 < m_entries.size() ? &m_entries[k + 1] : nullptr;
        }
    }
    const hid_device_info* Head() const { return m_entries.data(); }
    std::size_t PathCount() const { return m_paths.size(); }

private:
    std::vector<std::string> m_paths;
    std::vector<hid_device_info> m_entries;
};

void BM_CollectInterfaces(benchmark::State& state) {
    const CHidapiList list(state.range(0));
    for (auto _ : state) {
        const std::vector<HIDAPI_INTERFACE> interfaces = CollectInterfaces(list.Head());
        if (interfaces.size() != list.PathCount()) {
            state.SkipWithError("each path must come out once");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Prints the usual console report on stderr and keeps the results.
class CCollectingReporter : public benchmark::ConsoleReporter {
public:
    struct RESULT {
        double dNsPerIteration = 0;
        bool bError = true;
        std::string strError = "not run";
    };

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

    const RESULT& Result(const std::string& strName, long n) {
        return m_results[strName + "/" + std::to_string(n)];
    }

private:
    std::map<std::string, RESULT> m_results;
};

std::string Us(double dNs) {
    return Fixed(dNs / 1000.0, dNs < 10000 ? 2 : 0) + " µs";
}

} // namespace

BENCHMARK(BM_FindDevice<SIM_FIXTURE>)
    ->Name("FindDevice_sim")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK(BM_Walk<SIM_FIXTURE>)->Name("Walk_sim")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindDevice<FLAT_FIXTURE>)
    ->Name("FindDevice_flat")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK(BM_CollectInterfaces)
    ->Name("CollectInterfaces")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000);
BENCHMARK(BM_Walk<FLAT_FIXTURE>)->Name("Walk_flat")->Arg(10)->Arg(100)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CCollectingReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    int nStatus = 0;
    double dPrevOwnNs = 0;
    double dPrevSimNs = 0;
    for (long n : BUS_SIZES) {
        const std::string strWhat =
            "Discovery, " + std::to_string(n) + " interfaces (Orvik2 last): `FindDevice`";
        bool bFailed = false;
        std::string strError;
        for (const char* pszName : {"FindDevice_sim", "Walk_sim", "FindDevice_flat", "Walk_flat"}) {
            const auto& result = reporter.Result(pszName, n);
            if (result.bError) {
                bFailed = true;
                strError = std::string(pszName) + ": " + result.strError;
            }
        }
        if (bFailed) {
            PrintRow(strWhat, "failed: " + strError, "", "NO");
            nStatus = 1;
            continue;
        }
        const double dn = static_cast<double>(n);
        const double dFindSimNs = reporter.Result("FindDevice_sim", n).dNsPerIteration;
        const double dSimNs = reporter.Result("Walk_sim", n).dNsPerIteration;
        const double dOwnNs = reporter.Result("FindDevice_flat", n).dNsPerIteration -
                              reporter.Result("Walk_flat", n).dNsPerIteration;
        std::string strMeasured = Us(dFindSimNs) + " per call on the simulator (the same walk " +
                                  "without CHID: " + Us(dSimNs) + "); our code " +
                                  Fixed(dOwnNs / dn, 1) + " ns per interface, simulator " +
                                  Fixed(dSimNs / dn, 1) + " ns per interface";
        std::string strGoal, strMet;
        if (dPrevOwnNs > 0) {
            const double dOwnGrowth = dOwnNs / dPrevOwnNs;
            const double dSimGrowth = dSimNs / dPrevSimNs;
            strMeasured += "; growth: our code x" + Fixed(dOwnGrowth, 1) + ", simulator x" +
                           Fixed(dSimGrowth, 1);
            strGoal = "our code linear (x10 per row, at most x15)";
            strMet = Met(dOwnGrowth <= LINEAR_GROWTH_LIMIT);
        }
        PrintRow(strWhat, strMeasured, strGoal, strMet);
        dPrevOwnNs = dOwnNs;
        dPrevSimNs = dSimNs;
    }

    // The Linux host's own share of an enumeration: turning hidapi's list
    // into the set of interfaces.
    double dPrevCollectNs = 0;
    for (long n : BUS_SIZES) {
        const std::string strWhat = "Linux hidapi host, " + std::to_string(n) +
                                    " interfaces each listed twice: `CollectInterfaces`";
        const auto& result = reporter.Result("CollectInterfaces", n);
        if (result.bError) {
            PrintRow(strWhat, "failed: " + result.strError, "", "NO");
            nStatus = 1;
            continue;
        }
        std::string strMeasured = Us(result.dNsPerIteration) + " per call, " +
                                  Fixed(result.dNsPerIteration / static_cast<double>(n), 1) +
                                  " ns per interface";
        std::string strGoal, strMet;
        if (dPrevCollectNs > 0) {
            const double dGrowth = result.dNsPerIteration / dPrevCollectNs;
            strMeasured += "; growth x" + Fixed(dGrowth, 1);
            strGoal = "linear (x10 per row, at most x15)";
            strMet = Met(dGrowth <= LINEAR_GROWTH_LIMIT);
        }
        PrintRow(strWhat, strMeasured, strGoal, strMet);
        dPrevCollectNs = result.dNsPerIteration;
    }
    return nStatus;
}
