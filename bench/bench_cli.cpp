// Measures the command-line update and the start-up from outside the
// process: a whole `orvik-update-sim /s` in real time against a device that
// answers at once and comes back at once, and `orvik-update /s` on this host.
//
//   orvik-bench-cli --sim PATH --update PATH --work DIR [--startup-runs N]
//                   [--plain-reference PATH --qt-reference PATH]

#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/protocol_floor.h"
#include "bench/table.h"

namespace {

constexpr double CLI_RATIO_GOAL = 1.003;
constexpr double CLI_CPU_SHARE_GOAL = 0.01;
// Each goal must hold in every one of these runs.
constexpr int CLI_RUNS = 5;
// The device is back before the first search when it returns at once.
constexpr std::uint32_t CLI_SEARCHES = 1;

struct OPTIONS {
    std::string strSim;
    std::string strUpdate;
    std::string strPlainReference;
    std::string strQtReference;
    std::string strWork = ".";
    int nStartupRuns = 20;
};

bool ParseOptions(int argc, char** argv, OPTIONS* pOptions) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string strName = argv[i];
        const std::string strValue = argv[i + 1];
        if (strName == "--sim") {
            pOptions->strSim = strValue;
        } else if (strName == "--update") {
            pOptions->strUpdate = strValue;
        } else if (strName == "--plain-reference") {
            pOptions->strPlainReference = strValue;
        } else if (strName == "--qt-reference") {
            pOptions->strQtReference = strValue;
        } else if (strName == "--work") {
            pOptions->strWork = strValue;
        } else if (strName == "--startup-runs") {
            pOptions->nStartupRuns = std::max(1, std::atoi(strValue.c_str()));
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !pOptions->strSim.empty() && !pOptions->strUpdate.empty();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Mib(long nKb) {
    return Fixed(static_cast<double>(nKb) / 1024.0, 1) + " MiB";
}

// One whole update through the simulator and what its trace says.
struct UPDATE_RESULT {
    CHILD_RUN run;
    EXCHANGE_COUNT count;
    double dFloorMs = 0;
    double dPerBlockMs = 0; // beyond the 10 ms pause, from the trace
};

// False when the run itself failed, since the time of a failed update says
// nothing.
bool RunUpdate(const OPTIONS& options, UPDATE_RESULT* pResult) {
    const std::string strTrace = options.strWork + "/cli-trace.txt";
    std::filesystem::remove(strTrace);
    std::string strError;
    CHILD_RUN& run = pResult->run;
    if (!RunChild({options.strSim, "/s", "--sim-fault=return-delay=0", "--sim-trace=" + strTrace},
                  &run, &strError)) {
        std::fprintf(stderr, "orvik-bench-cli: %s\n", strError.c_str());
        return false;
    }
    if (run.nExitStatus != 0 || run.strStdout.find("FW update successful") == std::string::npos) {
        std::fprintf(stderr, "orvik-bench-cli: the update did not succeed (status %d):\n%s\n",
                     run.nExitStatus, run.strStdout.c_str());
        return false;
    }
    std::vector<FEATURE_CALL> calls;
    if (!ReadTraceFile(strTrace, &calls, &strError)) {
        std::fprintf(stderr, "orvik-bench-cli: %s\n", strError.c_str());
        return false;
    }
    const EXCHANGE_COUNT count = CountExchanges(calls);
    if (const std::string strUnexpected = UnexpectedExchanges(count); !strUnexpected.empty()) {
        std::fprintf(stderr, "orvik-bench-cli: unexpected trace: %s\n", strUnexpected.c_str());
        return false;
    }
    pResult->count = count;
    pResult->dFloorMs = static_cast<double>(CommandLineFloorMs(count, CLI_SEARCHES));
    pResult->dPerBlockMs =
        static_cast<double>(count.nLastBlockMs - count.nFirstBlockMs) / (count.nBlocks - 1) -
        BLOCK_PERIOD_MS;
    return true;
}

std::string RatioText(const UPDATE_RESULT& result) {
    return Fixed(result.run.dWallMs / result.dFloorMs, 4) + " (+" +
           Fixed(result.run.dWallMs - result.dFloorMs, 1) + " ms)";
}

// How late this host wakes a 10 ms sleep of this thread with the given
// timer slack: the part of each block's time that no code of ours can
// remove. The thread's own slack is put back afterwards.
double MeanSleepLatenessMs(int nSleeps, unsigned long nTimerSlackNs) {
    const int nPreviousSlackNs = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    prctl(PR_SET_TIMERSLACK, nTimerSlackNs, 0UL, 0UL, 0UL);
    double dTotalMs = 0;
    for (int i = 0; i < nSleeps; ++i) {
        const auto start = std::chrono::steady_clock::now();
        timespec pause{0, BLOCK_PERIOD_MS * 1000000L};
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        dTotalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() -
            BLOCK_PERIOD_MS;
    }
    if (nPreviousSlackNs > 0) {
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nPreviousSlackNs), 0UL, 0UL, 0UL);
    }
    return dTotalMs / nSleeps;
}

bool BenchUpdate(const OPTIONS& options, UPDATE_RESULT* pResult) {
    std::vector<UPDATE_RESULT> runs(CLI_RUNS);
    for (UPDATE_RESULT& result : runs) {
        if (!RunUpdate(options, &result)) {
            return false;
        }
    }
    auto Ratio = [](const UPDATE_RESULT& result) { return result.run.dWallMs / result.dFloorMs; };
    auto CpuShare = [](const UPDATE_RESULT& result) {
        return (result.run.dUserMs + result.run.dSystemMs) / result.run.dWallMs;
    };
    std::string strRatios;
    std::string strShares;
    int nRatiosMet = 0;
    int nSharesMet = 0;
    for (const UPDATE_RESULT& result : runs) {
        strRatios += (strRatios.empty() ? "" : ", ") + Fixed(Ratio(result), 4);
        strShares += (strShares.empty() ? "" : ", ") + Fixed(CpuShare(result) * 100, 2);
        nRatiosMet += Ratio(result) <= CLI_RATIO_GOAL ? 1 : 0;
        nSharesMet += CpuShare(result) <= CLI_CPU_SHARE_GOAL ? 1 : 0;
    }
    // The rows that explain a run are those of the median one.
    std::vector<UPDATE_RESULT> byRatio = runs;
    std::sort(
        byRatio.begin(), byRatio.end(),
        [&Ratio](const UPDATE_RESULT& a, const UPDATE_RESULT& b) { return Ratio(a) < Ratio(b); });
    *pResult = byRatio[byRatio.size() / 2];

    const CHILD_RUN& run = pResult->run;
    const EXCHANGE_COUNT& count = pResult->count;
    const double dCpuMs = run.dUserMs + run.dSystemMs;
    const std::string strBlocks = std::to_string(count.nBlocks) + " blocks";
    const std::string strRuns = std::to_string(CLI_RUNS) + " runs";
    const double dBlocksMs = pResult->dPerBlockMs * (count.nBlocks - 1);
    const double dRestMs = run.dWallMs - pResult->dFloorMs - run.dFirstLineMs - dBlocksMs;

    PrintRow("Command-line update (`orvik-update-sim /s`, " + strBlocks +
                 "): wall time (the median of " + strRuns + ")",
             Fixed(run.dWallMs, 1) + " ms");
    PrintRow(
        "Command-line update: protocol floor (from its trace: " + std::to_string(count.nIdentify) +
            " IDENTIFY, " + std::to_string(count.nStart) + " START, " + strBlocks + ", " +
            std::to_string(count.nReset) + " RESET, " + std::to_string(CLI_SEARCHES) + " search)",
        Fixed(pResult->dFloorMs, 0) + " ms");
    PrintRow("Command-line update: wall / floor, " + strRuns +
                 " (the median: " + RatioText(*pResult) + ")",
             strRatios, "<= " + Fixed(CLI_RATIO_GOAL, 3) + " in " + strRuns,
             Met(nRatiosMet == CLI_RUNS));
    PrintRow("Command-line update: CPU time / wall time, " + strRuns +
                 " (the median: " + Fixed(dCpuMs, 1) + " ms)",
             strShares + " %", "<= " + Fixed(CLI_CPU_SHARE_GOAL * 100, 0) + " % in " + strRuns,
             Met(nSharesMet == CLI_RUNS));
    PrintRow("Command-line update: time per block beyond its 10 ms pause (trace, " +
                 std::to_string(count.nBlocks - 1) + " gaps, 1 ms resolution)",
             Fixed(pResult->dPerBlockMs, 3) + " ms");
    // The clock sets a timer slack of 1 ns itself; the kernel's default of
    // 50 us is shown beside it for comparison.
    const int nSleeps = 200;
    const double dDefaultSlackMs = MeanSleepLatenessMs(nSleeps, 50000);
    const double dFineSlackMs = MeanSleepLatenessMs(nSleeps, 1);
    PrintRow("Host reference: lateness of a bare 10 ms `nanosleep` (mean of " +
                 std::to_string(nSleeps) +
                 "), default 50 µs timer slack / 1 ns timer slack (as the clock sets it)",
             Fixed(dDefaultSlackMs, 3) + " / " + Fixed(dFineSlackMs, 3) + " ms");
    PrintRow("Command-line update: the time above the floor is start-up to first line + blocks + "
             "the rest (other pauses' lateness, exit)",
             Fixed(run.dFirstLineMs, 1) + " + " + Fixed(dBlocksMs, 1) + " + " + Fixed(dRestMs, 1) +
                 " ms");

    return true;
}

// Starts a program nRuns times; the first line of each must begin with
// strFirstLine.
struct STARTUP {
    std::vector<double> firstLines;
    long nMaxRssKb = 0;
};

bool MeasureStartup(const std::vector<std::string>& args, const std::string& strFirstLine,
                    int nRuns, STARTUP* pStartup) {
    for (int i = 0; i < nRuns; ++i) {
        CHILD_RUN run;
        std::string strError;
        if (!RunChild(args, &run, &strError)) {
            std::fprintf(stderr, "orvik-bench-cli: %s\n", strError.c_str());
            return false;
        }
        if (run.dFirstLineMs < 0 || run.strStdout.rfind(strFirstLine, 0) != 0) {
            std::fprintf(stderr, "orvik-bench-cli: unexpected output of %s:\n%s\n", args[0].c_str(),
                         run.strStdout.c_str());
            return false;
        }
        pStartup->firstLines.push_back(run.dFirstLineMs);
        pStartup->nMaxRssKb = std::max(pStartup->nMaxRssKb, run.nMaxRssKb);
    }
    return true;
}

std::string StartupText(const STARTUP& startup) {
    const auto [itMin, itMax] =
        std::minmax_element(startup.firstLines.begin(), startup.firstLines.end());
    return Fixed(Median(startup.firstLines), 2) + " ms (min " + Fixed(*itMin, 2) + ", max " +
           Fixed(*itMax, 2) + ")";
}

bool BenchStartup(const OPTIONS& options, const CHILD_RUN& update) {
    STARTUP startup;
    if (!MeasureStartup({options.strUpdate, "/s"}, "Downloading via command line",
                        options.nStartupRuns, &startup)) {
        return false;
    }
    const std::string strRuns = " (median of " + std::to_string(options.nStartupRuns) + ")";
    PrintRow("Start-up: `orvik-update /s` on this host, process start to first line" + strRuns,
             StartupText(startup));
    const long nMaxRssKb = startup.nMaxRssKb;
    if (!options.strPlainReference.empty() && !options.strQtReference.empty()) {
        STARTUP plain, qt;
        if (!MeasureStartup({options.strPlainReference}, "started", options.nStartupRuns, &plain) ||
            !MeasureStartup({options.strQtReference}, "started", options.nStartupRuns, &qt)) {
            return false;
        }
        PrintRow("Start-up reference: a program that prints one line, plain / linked with Qt6 "
                 "Widgets it does not call" +
                     strRuns,
                 StartupText(plain) + " / " + StartupText(qt));
        PrintRow("Peak memory of those reference programs (ru_maxrss), plain / with Qt6 Widgets",
                 Mib(plain.nMaxRssKb) + " / " + Mib(qt.nMaxRssKb));
    }
    PrintRow("Start-up: `orvik-update-sim /s` update above, process start to first line",
             Fixed(update.dFirstLineMs, 2) + " ms");
    PrintRow("Peak memory of a whole update (`orvik-update-sim /s`, ru_maxrss)",
             Mib(update.nMaxRssKb));
    PrintRow("Peak memory of `orvik-update /s` on this host (no device, ru_maxrss)",
             Mib(nMaxRssKb));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    OPTIONS options;
    if (!ParseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "usage: orvik-bench-cli --sim PATH --update PATH [--work DIR] "
                             "[--startup-runs N]\n");
        return 2;
    }
    UPDATE_RESULT update;
    if (!BenchUpdate(options, &update)) {
        return 1;
    }
    return BenchStartup(options, update.run) ? 0 : 1;
}
