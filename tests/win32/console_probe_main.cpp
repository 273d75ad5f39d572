// orvik-console-probe.exe: a program with a console of its own for the
// tests of the console handling, which the test starts with
// CREATE_NEW_CONSOLE.
//   lone       frees the console as the dialog backend does; the exit code
//              says whether it was freed (1) and the process is detached (10)
//   shared     runs "lone" in this console, which it then shares; its code
//   interrupt TRIGGER OUTPUT PROGRAM ARGS...
//              runs PROGRAM in this console with its stdout on a pipe, sends
//              Ctrl+C to the console once the output holds TRIGGER, writes
//              the output to the file OUTPUT and ends with PROGRAM's code
//   close      calls the console handler for the close event, as the
//              system would, while a transfer is open outside a command-line
//   close-run  run (close) or inside one (close-run); the handler ends the
//              process with 1 once the transfer has ended (and, inside a
//              run, the run too); any other code says what went wrong
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/interruption.h"
#include "device/open_transfers.h"
#include "hosts/win32/console_release.h"
#include "hosts/win32/console_signals.h"
#include "hosts/win32/interrupted_end.h"
#include "platform/host_scope.h"
#include "platform/platform_factory.h"

namespace {

constexpr DWORD CHILD_WAIT_MS = 120000;

// The probe outlives the Ctrl+C it sends.
BOOL WINAPI IgnoreSignal(DWORD) {
    return TRUE;
}

std::wstring Quoted(const std::wstring& strArg) {
    return L"\"" + strArg + L"\"";
}

// The child's process handle, or null.
HANDLE RunChild(std::wstring strCommand, HANDLE hStdout) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (hStdout != nullptr) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = hStdout;
        startup.hStdError = hStdout;
    }
    PROCESS_INFORMATION process{};
    const BOOL bStarted = ::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, TRUE, 0,
                                           nullptr, nullptr, &startup, &process);
    // The child has its own copy: the pipe ends when the child's does.
    if (hStdout != nullptr) {
        ::CloseHandle(hStdout);
    }
    if (!bStarted) {
        return nullptr;
    }
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

int WaitFor(HANDLE hProcess) {
    DWORD nCode = 0;
    if (::WaitForSingleObject(hProcess, CHILD_WAIT_MS) != WAIT_OBJECT_0) {
        ::TerminateProcess(hProcess, 0xDEAD);
    }
    ::GetExitCodeProcess(hProcess, &nCode);
    ::CloseHandle(hProcess);
    return static_cast<int>(nCode);
}

int Interrupt(int argc, wchar_t** argv) {
    const std::string strTrigger(argv[2], argv[2] + wcslen(argv[2]));
    std::wstring strCommand = Quoted(argv[4]);
    for (int i = 5; i < argc; ++i) {
        strCommand += L" " + Quoted(argv[i]);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE hRead = nullptr;
    HANDLE hWrite = nullptr;
    if (!::CreatePipe(&hRead, &hWrite, &inherit, 0)) {
        return -2;
    }
    ::SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE hProcess = RunChild(strCommand, hWrite);
    if (hProcess == nullptr) {
        ::CloseHandle(hRead);
        return -3;
    }
    ::SetConsoleCtrlHandler(&IgnoreSignal, TRUE);
    std::string strOutput;
    bool bSent = false;
    char buffer[256];
    DWORD nRead = 0;
    while (::ReadFile(hRead, buffer, sizeof buffer, &nRead, nullptr) && nRead != 0) {
        strOutput.append(buffer, nRead);
        if (!bSent && strOutput.find(strTrigger) != std::string::npos) {
            // Group 0: every process of this console, as a key press would.
            bSent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
        }
    }
    ::CloseHandle(hRead);
    FILE* pFile = _wfopen(argv[3], L"wb");
    if (pFile != nullptr) {
        std::fwrite(strOutput.data(), 1, strOutput.size(), pFile);
        std::fclose(pFile);
    }
    const int nCode = WaitFor(hProcess);
    return bSent ? nCode : -4;
}

DWORD WINAPI SignalClose(void*) {
    CConsoleSignals::OnConsoleSignal(CTRL_CLOSE_EVENT);
    return 0;
}

// True when the handler's thread is still there after a bounded wait.
bool StillHeld(HANDLE hThread) {
    return ::WaitForSingleObject(hThread, 200) == WAIT_TIMEOUT;
}

int HeldClose(bool bInRun) {
    // The handler says on stderr that it holds the close.
    const std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    const CHostServicesScope services(HOST_SERVICES{.pRuntime = pRuntime.get()});
    SetCommandLineRunActive(bInRun);
    if (!OpenTransfers().Open()) {
        return 2;
    }
    HANDLE hThread = ::CreateThread(nullptr, 0, &SignalClose, nullptr, 0, nullptr);
    if (hThread == nullptr) {
        return 3;
    }
    const ULONGLONG nEnd = ::GetTickCount64() + CHILD_WAIT_MS;
    while (!OpenTransfers().StopRequested() && ::GetTickCount64() < nEnd) {
        ::SwitchToThread();
    }
    if (!StillHeld(hThread)) {
        return 4; // the handler ended during the transfer
    }
    OpenTransfers().Close();
    if (bInRun) {
        if (!StillHeld(hThread)) {
            return 5; // it ended before the run had
        }
        SetCommandLineRunActive(false);
        CInterruptedEnd::RunEnded();
    }
    ::WaitForSingleObject(hThread, CHILD_WAIT_MS);
    return 6; // the handler returned, or hangs
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring strMode = argc > 1 ? argv[1] : L"";
    if (strMode == L"lone") {
        const bool bFreed = ReleaseLoneConsole();
        DWORD processes[1];
        const bool bDetached = ::GetConsoleProcessList(processes, 1) == 0;
        return (bFreed ? 1 : 0) + (bDetached ? 10 : 0);
    }
    if (strMode == L"shared") {
        wchar_t szSelf[MAX_PATH];
        ::GetModuleFileNameW(nullptr, szSelf, MAX_PATH);
        HANDLE hProcess = RunChild(Quoted(szSelf) + L" lone", nullptr);
        return hProcess == nullptr ? -1 : WaitFor(hProcess);
    }
    if (strMode == L"close" || strMode == L"close-run") {
        return HeldClose(strMode == L"close-run");
    }
    if (strMode == L"interrupt" && argc >= 5) {
        return Interrupt(argc, argv);
    }
    return 100;
}
