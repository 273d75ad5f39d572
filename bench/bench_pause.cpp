// How late the platform clock's pauses end: CreatePlatformClock()'s Pause of
// 10, 50, 100 and 2000 ms, each timed around the call by the clock the
// platform's clock itself pauses on (CLOCK_MONOTONIC, the performance
// counter), in a fresh clock as a program starts with one. Built for
// the host it runs on: the Linux clock, or the Windows clock (run.sh runs that
// one under Wine, where the figures say how Wine's timers behave, not
// Windows').
//
//   orvik-bench-pause [--host TEXT] [--goal]
// --host names the host in the rows; --goal adds the goal and its verdict.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "hosts/win32/win32.h"
#else
#include <sys/resource.h>
#include <time.h>
#endif

#include "bench/table.h"
#include "platform/clock.h"
#include "platform/platform_factory.h"

namespace {

// A pause may never end early; half of them within 30 us of their end.
constexpr double MEDIAN_GOAL_US = 30;

struct DURATION {
    std::uint32_t nMs;
    int nPauses;
};
// About 2 s of each short pause, and five of the long one.
const DURATION DURATIONS[] = {{10, 200}, {50, 40}, {100, 20}, {2000, 5}};

// The clock the platform's pauses run on, read directly.
double NowUs() {
#ifdef _WIN32
    static const double dTicksPerUs = [] {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1e6;
    }();
    LARGE_INTEGER counter;
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / dTicksPerUs;
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
#endif
}

double CpuMs() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    auto Ms = [](const FILETIME& time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime) /
               10000.0;
    };
    return Ms(kernel) + Ms(user);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
#endif
}

std::string Us(double dUs) {
    return Fixed(dUs, dUs < 100 && dUs > -100 ? 1 : 0) + " µs";
}

} // namespace

int main(int argc, char** argv) {
    std::string strHost = "this host";
    bool bGoal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "--host" && i + 1 < argc) {
            strHost = argv[++i];
        } else if (strArg == "--goal") {
            bGoal = true;
        } else {
            std::fprintf(stderr, "usage: orvik-bench-pause [--host TEXT] [--goal]\n");
            return 2;
        }
    }

    std::unique_ptr<CClock> pClock = CreatePlatformClock();
    double dPausedMs = 0;
    const double dCpuStartMs = CpuMs();
    for (const DURATION& duration : DURATIONS) {
        std::vector<double> lateness;
        for (int i = 0; i < duration.nPauses; ++i) {
            const double dStartUs = NowUs();
            pClock->Pause(duration.nMs);
            const double dUs = NowUs() - dStartUs;
            dPausedMs += dUs / 1000;
            lateness.push_back(dUs - duration.nMs * 1000.0);
        }
        std::sort(lateness.begin(), lateness.end());
        const std::size_t n = lateness.size();
        const double dMedianUs =
            n % 2 ? lateness[n / 2] : (lateness[n / 2 - 1] + lateness[n / 2]) / 2;
        double dSumUs = 0;
        for (double dUs : lateness) {
            dSumUs += dUs;
        }
        const bool bMet = lateness.front() >= 0 && dMedianUs <= MEDIAN_GOAL_US;
        PrintRow("Pause of " + std::to_string(duration.nMs) + " ms on " + strHost + ", " +
                     std::to_string(n) + " pauses: lateness min / median / mean / max",
                 Us(lateness.front()) + " / " + Us(dMedianUs) + " / " + Us(dSumUs / n) + " / " +
                     Us(lateness.back()),
                 bGoal ? "min >= 0, median <= " + Fixed(MEDIAN_GOAL_US, 0) + " µs" : "",
                 bGoal ? Met(bMet) : "");
    }
    const double dCpuMs = CpuMs() - dCpuStartMs;
    PrintRow("Pauses on " + strHost +
                 ": CPU time / their wall time (the wait on the clock after "
                 "each wake)",
             Fixed(dCpuMs / dPausedMs * 100, 2) + " % (" + Fixed(dCpuMs, 1) + " ms of " +
                 Fixed(dPausedMs / 1000, 1) + " s)");
    return 0;
}
