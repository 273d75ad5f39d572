// orvik-dialog-probe.exe: the window probe from a shell, for the tests that
// drive the updater's dialog with real input.
//   find CAPTION                      the window's rectangle: left top width height
//   wait-window CAPTION MS            waits until the window is shown
//   wait-gone CAPTION MS              waits until it is no longer shown
//   text CAPTION ID                   a control's text
//   expect-text CAPTION ID TEXT MS    waits until the control shows TEXT
//   enabled CAPTION ID                1 or 0
//   center CAPTION ID                 the control's centre on the screen: x y
//   pos CAPTION ID                    a progress bar's position
//   query-end WINDOW TRACE TEXT MS    once the file TRACE holds TEXT, sends
//                                     WM_QUERYENDSESSION to WINDOW (a caption,
//                                     or class=NAME) and prints its answer
//   end-session WINDOW TRACE TEXT MS  the same with WM_ENDSESSION (the session
//                                     ends); prints its answer, or "ended"
//                                     when its process ended first
//   run-at TRACE TEXT MS PROGRAM ARGS...  once TRACE holds TEXT, runs
//                                     PROGRAM and ends with its code
// A TRACE of "-" is not waited for.
// Exit status 0 on success, 1 when the window, the control or the awaited
// state is not there, 2 for a wrong command line.
#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

#include "cli/text_format.h"
#include "hosts/win32/win32.h"
#include "tests/win32/window_probe.h"

namespace {

constexpr DWORD POLL_MS = 20;

void PrintText(const std::wstring& strText) {
    std::printf("%s\n", NarrowText(strText).c_str());
}

// Polls bDone until it holds or nTimeoutMs have passed.
template <typename F> bool WaitFor(DWORD nTimeoutMs, F bDone) {
    const ULONGLONG nEnd = ::GetTickCount64() + nTimeoutMs;
    for (;;) {
        if (bDone()) {
            return true;
        }
        if (::GetTickCount64() >= nEnd) {
            return false;
        }
        ::Sleep(POLL_MS);
    }
}

// Waits up to nTimeoutMs for the file strTrace to hold strText; "-": at once.
bool WaitForTrace(const std::wstring& strTrace, const std::wstring& strText, DWORD nTimeoutMs) {
    if (strTrace == L"-") {
        return true;
    }
    const std::string strWanted = NarrowText(strText);
    return WaitFor(nTimeoutMs, [&] {
        std::ifstream file(strTrace.c_str(), std::ios::binary);
        const std::string strRead(std::istreambuf_iterator<char>(file), {});
        return strRead.find(strWanted) != std::string::npos;
    });
}

// Runs the command line and waits for it: its exit code, or 1.
int RunProgram(int argc, wchar_t** argv, int nFirst) {
    std::wstring strCommand;
    for (int i = nFirst; i < argc; ++i) {
        strCommand += (i == nFirst ? L"\"" : L" \"") + std::wstring(argv[i]) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return 1;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD nCode = 1;
    ::GetExitCodeProcess(process.hProcess, &nCode);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(nCode);
}

int SendSessionEnd(const std::wstring& strWindow, UINT nMessage, DWORD nTimeoutMs) {
    long long nAnswer = 0;
    const PROBE_SENT nSent = ProbeSendSessionEnd(strWindow, nMessage, true, nTimeoutMs, &nAnswer);
    if (nSent == PROBE_ANSWERED) {
        std::printf("%lld\n", nAnswer);
        return 0;
    }
    if (nSent == PROBE_NO_ANSWER && nMessage == WM_ENDSESSION) {
        std::printf("ended\n");
        return 0;
    }
    return 1;
}

int Usage() {
    std::fprintf(stderr, "usage: orvik-dialog-probe COMMAND CAPTION [ID] [TEXT] [MS]\n");
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::wstring strCommand = argv[1];
    const std::wstring strCaption = argv[2];
    auto Arg = [&](int n) { return n < argc ? std::wcstol(argv[n], nullptr, 0) : -1; };

    if (strCommand == L"find") {
        PROBE_RECT rect{};
        if (!ProbeFindWindow(strCaption, &rect)) {
            return 1;
        }
        std::printf("%d %d %d %d\n", rect.nLeft, rect.nTop, rect.nWidth, rect.nHeight);
        return 0;
    }
    if (strCommand == L"wait-window" && argc == 4) {
        return WaitFor(static_cast<DWORD>(Arg(3)),
                       [&] { return ProbeFindWindow(strCaption, nullptr); })
                   ? 0
                   : 1;
    }
    if (strCommand == L"wait-gone" && argc == 4) {
        return WaitFor(static_cast<DWORD>(Arg(3)),
                       [&] { return !ProbeFindWindow(strCaption, nullptr); })
                   ? 0
                   : 1;
    }
    if (strCommand == L"run-at" && argc >= 6) {
        if (!WaitForTrace(strCaption, argv[3], static_cast<DWORD>(Arg(4)))) {
            return 1;
        }
        return RunProgram(argc, argv, 5);
    }
    if ((strCommand == L"query-end" || strCommand == L"end-session") && argc == 6) {
        const DWORD nTimeoutMs = static_cast<DWORD>(Arg(5));
        if (!WaitForTrace(argv[3], argv[4], nTimeoutMs)) {
            return 1;
        }
        return SendSessionEnd(strCaption,
                              strCommand == L"query-end" ? WM_QUERYENDSESSION : WM_ENDSESSION,
                              nTimeoutMs);
    }
    if (argc < 4) {
        return Usage();
    }
    const int nId = static_cast<int>(Arg(3));
    if (strCommand == L"text") {
        std::wstring strText;
        if (!ProbeItemText(strCaption, nId, &strText)) {
            return 1;
        }
        PrintText(strText);
        return 0;
    }
    if (strCommand == L"expect-text" && argc == 6) {
        const std::wstring strWanted = argv[4];
        std::wstring strText;
        bool bShown = WaitFor(static_cast<DWORD>(Arg(5)), [&] {
            return ProbeItemText(strCaption, nId, &strText) && strText == strWanted;
        });
        PrintText(strText);
        return bShown ? 0 : 1;
    }
    if (strCommand == L"enabled") {
        bool bEnabled = false;
        if (!ProbeItemEnabled(strCaption, nId, &bEnabled)) {
            return 1;
        }
        std::printf("%d\n", bEnabled ? 1 : 0);
        return 0;
    }
    if (strCommand == L"center") {
        PROBE_RECT rect{};
        if (!ProbeItemRect(strCaption, nId, &rect)) {
            return 1;
        }
        std::printf("%d %d\n", rect.nLeft + rect.nWidth / 2, rect.nTop + rect.nHeight / 2);
        return 0;
    }
    if (strCommand == L"pos") {
        int nPos = 0;
        if (!ProbeProgressPos(strCaption, nId, &nPos)) {
            return 1;
        }
        std::printf("%d\n", nPos);
        return 0;
    }
    return Usage();
}
