#include "hosts/win32/dialog_backend_win32.h"

#include "hosts/win32/win32.h"

#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "device/open_transfers.h"
#include "hosts/win32/console_release.h"
#include "hosts/win32/shutdown_block.h"
#include "hosts/win32/system_error_text.h"
#include "hosts/win32/system_library.h"
#include "hosts/win32/timer_period_win32.h"

namespace {

// The open dialog as its client sees it.
class CWin32DialogSite : public CDialogSite {
public:
    explicit CWin32DialogSite(HWND hDlg) : m_hDlg(hDlg) {}

    void SetItemText(int nId, const std::wstring& strText) override {
        ::SetDlgItemTextW(m_hDlg, nId, strText.c_str());
    }

    void EnableItem(int nId, bool bEnable) override {
        HWND hItem = ::GetDlgItem(m_hDlg, nId);
        if (hItem == nullptr) {
            return;
        }
        // A control that loses its enable state while it has the focus would
        // leave the dialog without one, and the keyboard with nowhere to go.
        if (!bEnable && ::GetFocus() == hItem) {
            ::SendMessageW(m_hDlg, WM_NEXTDLGCTL, 0, FALSE);
        }
        ::EnableWindow(hItem, bEnable ? TRUE : FALSE);
    }

    void SetProgressRange(int nId, int nLow, int nHigh) override {
        ::SendDlgItemMessageW(m_hDlg, nId, PBM_SETRANGE, 0, MAKELPARAM(nLow, nHigh));
    }

    void SetProgressPos(int nId, int nPos) override {
        ::SendDlgItemMessageW(m_hDlg, nId, PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
    }

    void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) override {
        // No callback: every tick arrives as WM_TIMER with the timer's ID.
        ::SetTimer(m_hDlg, nTimerId, nMilliseconds, nullptr);
    }

    void KillTimer(std::uintptr_t nTimerId) override { ::KillTimer(m_hDlg, nTimerId); }

    int MessageBox(const std::wstring& strText, const std::wstring& strCaption,
                   unsigned nType) override {
        return ::MessageBoxW(m_hDlg, strText.c_str(), strCaption.c_str(), nType);
    }

    // The dialog manager ends the modal loop once the current message has
    // been handled.
    void EndDialog(int nResult) override { ::EndDialog(m_hDlg, nResult); }

private:
    HWND m_hDlg;
};

struct MODAL_RUN {
    CDialogClient* pClient;
    CWin32DialogSite* pSite;
    // The dialog's hold on the session while its transfer is open.
    std::unique_ptr<CShutdownBlock> pBlock;
};

bool TransferOpen() {
    return OpenTransfers().OpenCount() != 0;
}

// The dialog's own messages go on, its download ticks among them, until no
// transfer is open or nWaitMs have passed.
void RunUntilNoneOpen(HWND hDlg, DWORD nWaitMs) {
    const ULONGLONG nEnd = ::GetTickCount64() + nWaitMs;
    while (TransferOpen()) {
        const ULONGLONG nNow = ::GetTickCount64();
        if (nNow >= nEnd) {
            return;
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(nEnd - nNow), QS_ALLINPUT,
                                      MWMO_INPUTAVAILABLE);
        MSG msg;
        while (TransferOpen() && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            if (!::IsDialogMessageW(hDlg, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
}

// A message's answer, from a dialog procedure.
INT_PTR Answer(HWND hDlg, LRESULT nResult) {
    ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, nResult);
    return TRUE;
}

INT_PTR CALLBACK DialogProc(HWND hDlg, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    if (nMessage == WM_INITDIALOG) {
        auto* pRun = reinterpret_cast<MODAL_RUN*>(lParam);
        ::SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        pRun->pSite = new (std::nothrow) CWin32DialogSite(hDlg);
        if (pRun->pSite == nullptr) {
            ::EndDialog(hDlg, -1);
            return FALSE;
        }
        pRun->pClient->AttachSite(pRun->pSite);
        pRun->pBlock.reset(new (std::nothrow) CShutdownBlock(hDlg));
        // TRUE: the system gives the focus to the first tab stop.
        const BOOL bFocus = pRun->pClient->OnInitDialog() ? TRUE : FALSE;
        // Started from Explorer, the program got a console window of its
        // own, whose close box would end it with its dialog. The hint is on
        // it by now; the dialog is what the user sees.
        ReleaseLoneConsole();
        return bFocus;
    }
    auto* pRun = reinterpret_cast<MODAL_RUN*>(::GetWindowLongPtrW(hDlg, DWLP_USER));
    if (pRun == nullptr || pRun->pSite == nullptr) {
        return FALSE;
    }
    switch (nMessage) {
    case WM_COMMAND:
        // Clicks on buttons, and Enter, Esc and the close box, which the
        // dialog manager turns into clicks of IDOK and IDCANCEL.
        if (HIWORD(wParam) == BN_CLICKED) {
            pRun->pClient->OnCommand(LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_TIMER:
        pRun->pClient->OnTimer(static_cast<std::uintptr_t>(wParam));
        // The tick goes on to the default processing as well.
        return FALSE;
    case WM_ORVIK_TRANSFERS_CHANGED:
        if (pRun->pBlock) {
            pRun->pBlock->Hold(TransferOpen());
        }
        return TRUE;
    case WM_QUERYENDSESSION:
        return Answer(hDlg, TransferOpen() ? FALSE : TRUE);
    case WM_ENDSESSION:
        // The system may end the process once this returns: the end is
        // taken as the close box, which the dialog defers to the transfer's
        // end, and the transfer goes on here for the time the system gives.
        if (wParam != FALSE && TransferOpen()) {
            pRun->pClient->OnCommand(IDCANCEL);
            RunUntilNoneOpen(hDlg, SessionEndLimitMs());
        }
        return Answer(hDlg, 0);
    case WM_DESTROY:
        pRun->pBlock.reset();
        return FALSE;
    default:
        return FALSE;
    }
}

// The progress bar's window class comes from the common controls.
bool RegisterProgressClass() {
    static HMODULE s_hComctl = nullptr;
    if (s_hComctl == nullptr) {
        // Not a known system library: from the system folder only.
        s_hComctl = LoadSystemLibrary(L"comctl32.dll");
        if (s_hComctl == nullptr) {
            return false;
        }
    }
    using INIT_PROC = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto pInit = GetProc<INIT_PROC>(s_hComctl, "InitCommonControlsEx");
    if (pInit == nullptr) {
        return false;
    }
    INITCOMMONCONTROLSEX init{};
    init.dwSize = sizeof(init);
    init.dwICC = ICC_PROGRESS_CLASS;
    return pInit(&init) != FALSE;
}

// Says on stderr why there is no dialog; the caller ends with a failure.
int NoDialog(DWORD nError) {
    std::string strReason;
    for (wchar_t ch : SystemErrorText(nError)) {
        strReason += static_cast<unsigned>(ch) <= 0x7F ? static_cast<char>(ch) : '?';
    }
    std::fprintf(stderr,
                 "The update dialog cannot be shown (error %lu%s%s); use /s to update from the "
                 "command line.\n",
                 static_cast<unsigned long>(nError), strReason.empty() ? "" : ": ",
                 strReason.c_str());
    std::fflush(stderr);
    return -1;
}

// The same for a desktop nobody sees.
int NoVisibleDialog() {
    std::fputs("The update dialog cannot be shown (this session has no visible desktop); use /s "
               "to update from the command line.\n",
               stderr);
    std::fflush(stderr);
    return -1;
}

} // namespace

CWin32DialogBackend::CWin32DialogBackend(SIGHT_PROC pReadSight)
    : m_pReadSight(pReadSight != nullptr ? pReadSight : &ReadDesktopSight) {}

int CWin32DialogBackend::RunModal(int nTemplateId, CDialogClient& client) {
    // Run as a service or a scheduled task, the dialog would wait for a
    // click on a desktop nobody sees, and the deployment with it.
    if (!DesktopIsVisible(m_pReadSight())) {
        return NoVisibleDialog();
    }
    if (!RegisterProgressClass()) {
        return NoDialog(::GetLastError());
    }
    MODAL_RUN run{&client, nullptr, nullptr};
    // The dialog's 100 ms polls and 10 ms download ticks are window timers:
    // they keep their pace only on the 1 ms tick.
    ProcessTimerPeriod().BeginHold();
    INT_PTR nResult = ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(nTemplateId),
                                        nullptr, DialogProc, reinterpret_cast<LPARAM>(&run));
    ProcessTimerPeriod().EndHold();
    if (run.pSite == nullptr) {
        // The dialog never came up (no template, no desktop).
        return NoDialog(::GetLastError());
    }
    client.AttachSite(nullptr);
    delete run.pSite;
    return static_cast<int>(nResult);
}
