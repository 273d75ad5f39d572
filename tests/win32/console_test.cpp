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
#include "hosts/win32/console_signals.h"
#include "tests/win32/child_end.h"

namespace {

constexpr DWORD WAIT_MS = 30000;
constexpr DWORD PROBE_WAIT_MS = 150000;

struct SIGNAL_CALL {
    DWORD nSignal;
    BOOL bResult = TRUE;
};

DWORD WINAPI CallHandler(void* pParameter) {
    auto* pCall = static_cast<SIGNAL_CALL*>(pParameter);
    pCall->bResult = CConsoleSignals::OnConsoleSignal(pCall->nSignal);
    return 0;
}

// Waits (bounded) until the handler holds nCount signals.
bool HeldWithin(long nCount) {
    const ULONGLONG nEnd = ::GetTickCount64() + WAIT_MS;
    while (CConsoleSignals::HeldSignals() != nCount) {
        if (::GetTickCount64() > nEnd) {
            return false;
        }
        ::SwitchToThread();
    }
    return true;
}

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

TEST(Win32ConsoleSignals, ASignalDuringATransferWaitsForItsEndThenEndsTheProcess) {
    for (DWORD nSignal : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT}) {
        SCOPED_TRACE(nSignal);
        CConsoleSignals::BeginTransfer();
        SIGNAL_CALL call{nSignal};
        HANDLE hThread = ::CreateThread(nullptr, 0, &CallHandler, &call, 0, nullptr);
        ASSERT_NE(hThread, nullptr);
        ASSERT_TRUE(HeldWithin(1));
        EXPECT_EQ(::WaitForSingleObject(hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the handler returned during the transfer";
        CConsoleSignals::EndTransfer();
        EXPECT_EQ(::WaitForSingleObject(hThread, WAIT_MS), WAIT_OBJECT_0);
        ::CloseHandle(hThread);
        // Passed on: the system's own handler then ends the process.
        EXPECT_FALSE(call.bResult);
        EXPECT_EQ(CConsoleSignals::HeldSignals(), 0);
    }
}

TEST(Win32ConsoleSignals, OutsideATransferAndForOtherSignalsNothingWaits) {
    // Called on this thread: a handler that waited would hang the test.
    EXPECT_FALSE(CConsoleSignals::OnConsoleSignal(CTRL_C_EVENT));
    CConsoleSignals::BeginTransfer();
    EXPECT_FALSE(CConsoleSignals::OnConsoleSignal(CTRL_LOGOFF_EVENT));
    EXPECT_FALSE(CConsoleSignals::OnConsoleSignal(CTRL_SHUTDOWN_EVENT));
    CConsoleSignals::EndTransfer();
    EXPECT_FALSE(CConsoleSignals::OnConsoleSignal(CTRL_BREAK_EVENT));
}

// Ctrl+C in the console of a command-line update, on the simulated device
// in real time: during the transfer it waits for the transfer's end (the
// trace holds RESET), after it the process ends at once as it always did.
TEST(Win32ConsoleSignals, CtrlCInTheConsoleOfARealUpdate) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    struct CASE {
        const char* pszWhen;
        const wchar_t* pszTrigger;
    };
    for (const CASE& c : {CASE{"during the transfer", L"starting ."},
                          CASE{"while waiting", L"Do NOT disconnect"}}) {
        SCOPED_TRACE(c.pszWhen);
        const std::filesystem::path output = dir / "orvik-console-output.txt";
        const std::filesystem::path trace = dir / "orvik-console-trace.txt";
        std::filesystem::remove(output);
        std::filesystem::remove(trace);
        const long long nCode =
            RunProbe(L"interrupt \"" + std::wstring(c.pszTrigger) + L"\" \"" + output.wstring() +
                     L"\" \"" ORVIK_UPDATE_SIM L"\" --sim-trace=" + trace.wstring() + L" /s");
        const std::string strOutput = ReadAll(output);
        // Ended by the system's own handler (Windows gives the status
        // STATUS_CONTROL_C_EXIT, Wine 8 gives 0), not left running.
        EXPECT_NE(nCode, -1) << strOutput;
        // The signal ended the run before its verdict.
        EXPECT_EQ(strOutput.find("FW update"), std::string::npos) << strOutput;
        const std::string strTrace = ReadAll(trace);
        // Both sent RESET: the first because the signal waited for the
        // transfer's end, the second because it came after it.
        EXPECT_NE(strTrace.find(" SET 00ff"), std::string::npos) << strOutput;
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
