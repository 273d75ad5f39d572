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
// Exit status 0 on success, 1 when the window, the control or the awaited
// state is not there, 2 for a wrong command line.
#include <cstdio>
#include <cwchar>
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
