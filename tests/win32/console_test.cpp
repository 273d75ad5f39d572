// The console around a transfer and around the dialog: signals held while
// a transfer is open and passed on after it, and a console made for the
// program alone let go once the dialog shows. The signals and consoles are
// real: orvik-console-probe.exe runs in a console of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/win32/console_release.h"
#include "tests/win32/child_end.h"

namespace {

constexpr DWORD PROBE_WAIT_MS = 150000;

// orvik-console-probe.exe with these arguments, in a console of its own;
// its exit code, or -1 when it did not end in time.
long long RunProbe(const std::wstring& strArgs) {
    std::wstring strCommand = L"\"" ORVIK_CONSOLE_PROBE L"\" " + strArgs;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    return EndChild(process, PROBE_WAIT_MS);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

// The close event, which Wine cannot send, given to the handler as the
// system would: held while a transfer is open (and, in a command-line run,
// until the run has written its entries), then the process ends with 1.
TEST(Win32ConsoleSignals, TheCloseEventWaitsForTheTransfer) {
    EXPECT_EQ(RunProbe(L"close"), 1);
    EXPECT_EQ(RunProbe(L"close-run"), 1);
}

// Ctrl+C in the console of a command-line update, on the simulated devices
// in real time: during a transfer it is held to the transfer's end (the
// trace holds its RESET), in the reset wait it ends the wait; either way the
// run says so and ends with 1. With /all and one device failed early, the
// other's transfer still ends whole.
TEST(Win32ConsoleSignals, CtrlCInTheConsoleOfARealUpdate) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    struct CASE {
        const char* pszWhen;
        const wchar_t* pszTrigger;
        const wchar_t* pszArgs;
        int nResets;
    };
    for (const CASE& c :
         {CASE{"during the transfer", L"starting .", L"--sim-device=A:0204 /s", 1},
          CASE{"while waiting", L"Do NOT disconnect", L"--sim-device=A:0204 /s", 1},
          CASE{"after a failure of /all", L"Orvik2 download failure",
               L"--sim-device=A:0204 --sim-fault=refuse=5:85 --sim-device=A:0204 /s /all", 1}}) {
        SCOPED_TRACE(c.pszWhen);
        const std::filesystem::path output = dir / "orvik-console-output.txt";
        const std::filesystem::path trace = dir / "orvik-console-trace.txt";
        std::filesystem::remove(output);
        std::filesystem::remove(trace);
        const long long nCode = RunProbe(
            L"interrupt \"" + std::wstring(c.pszTrigger) + L"\" \"" + output.wstring() +
            L"\" \"" ORVIK_UPDATE_SIM L"\" --sim-trace=" + trace.wstring() + L" " + c.pszArgs);
        const std::string strOutput = ReadAll(output);
        EXPECT_EQ(nCode, 1) << strOutput;
        EXPECT_EQ(strOutput.find("FW update"), std::string::npos) << strOutput;
        EXPECT_NE(strOutput.find("Update interrupted: the device is restarting; its version "
                                 "was not checked"),
                  std::string::npos)
            << strOutput;
        const std::string strTrace = ReadAll(trace);
        int nResets = 0;
        for (std::size_t nAt = strTrace.find(" SET 00ff"); nAt != std::string::npos;
             nAt = strTrace.find(" SET 00ff", nAt + 1)) {
            ++nResets;
        }
        EXPECT_EQ(nResets, c.nResets) << strOutput;
    }
}

TEST(Win32ConsoleRelease, OnlyAConsoleOfTheProcessAloneIsLetGo) {
    // This process has none under the test runner: nothing to let go.
    DWORD processes[1];
    if (::GetConsoleProcessList(processes, 1) == 0) {
        EXPECT_FALSE(ReleaseLoneConsole());
    }
    // A console made for the probe alone, as Explorer makes one.
    EXPECT_EQ(RunProbe(L"lone"), 11);
    // A console the probe shares with the process that started it, as with a
    // shell: kept.
    EXPECT_EQ(RunProbe(L"shared"), 0);
}
