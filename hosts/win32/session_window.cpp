#include "hosts/win32/session_window.h"

#include "cli/interruption.h"
#include "device/open_transfers.h"
#include "hosts/win32/interrupted_end.h"
#include "hosts/win32/shutdown_block.h"

namespace {

// Posted to itself when the system's limit passed before the run ended:
// the process still ends once the run has.
constexpr UINT WM_ORVIK_END_AFTER_RUN = WM_APP + 0x0F02;

bool RunHoldsSession() {
    return CommandLineRunActive() && OpenTransfers().OpenCount() != 0;
}

// The session ends: nothing new starts; a command-line run ends at its next
// safe point, after its open transfers, and its entries are written before
// the process ends.
void OnEndSession(HWND hWnd) {
    if (!CommandLineRunActive()) {
        // The dialog holds the session with its own window; before a run
        // nothing has started.
        RequestInterruption();
        return;
    }
    CInterruptedEnd::Take();
    RequestInterruption();
    // The system may end the process once this returns: the wait uses the
    // time it gives.
    if (CInterruptedEnd::WaitForRunEnd(SessionEndLimitMs())) {
        CInterruptedEnd::EndProcess();
    }
    ::PostMessageW(hWnd, WM_ORVIK_END_AFTER_RUN, 0, 0);
}

LRESULT CALLBACK SessionWindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam) {
    auto* pBlock = reinterpret_cast<CShutdownBlock*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    switch (nMessage) {
    case WM_ORVIK_TRANSFERS_CHANGED:
        if (pBlock != nullptr) {
            pBlock->Hold(RunHoldsSession());
        }
        return 0;
    case WM_QUERYENDSESSION:
        return RunHoldsSession() ? FALSE : TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE) {
            OnEndSession(hWnd);
        }
        return 0;
    case WM_ORVIK_END_AFTER_RUN:
        CInterruptedEnd::WaitForRunEnd(INFINITE);
        CInterruptedEnd::EndProcess(); // does not return
    default:
        return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
    }
}

// The bound on Start's wait for the window: a desktop that never answers
// must not hold the run.
constexpr DWORD WINDOW_MADE_WAIT_MS = 10000;

// The hidden window of this thread; false when none can be made.
bool MakeWindow(HWND* phWnd) {
    HINSTANCE hInstance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &SessionWindowProc;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = SESSION_WINDOW_CLASS;
    if (::RegisterClassExW(&windowClass) == 0) {
        return false;
    }
    // Top-level and never shown: a message-only window is not told of the
    // session's end.
    *phWnd = ::CreateWindowExW(0, SESSION_WINDOW_CLASS, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                               nullptr, hInstance, nullptr);
    return *phWnd != nullptr;
}

DWORD WINAPI RunSessionWindow(void* pMade) {
    HWND hWnd = nullptr;
    const bool bMade = MakeWindow(&hWnd);
    // Start goes on, made or not.
    ::SetEvent(static_cast<HANDLE>(pMade));
    if (!bMade) {
        return 0;
    }
    CShutdownBlock block(hWnd);
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&block));
    // A transfer may have opened before the window was there to be told.
    ::PostMessageW(hWnd, WM_ORVIK_TRANSFERS_CHANGED, 0, 0);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}

} // namespace

void CSessionWindow::Start() {
    HANDLE hMade = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (hMade == nullptr) {
        return;
    }
    HANDLE hThread = ::CreateThread(nullptr, 0, &RunSessionWindow, hMade, 0, nullptr);
    if (hThread == nullptr) {
        ::CloseHandle(hMade);
        return;
    }
    // Making a window loads the system's window libraries; done while the
    // entry loads nothing, since Wine's loader can deadlock when two threads
    // load at once. The event is the thread's until it is set.
    if (::WaitForSingleObject(hMade, WINDOW_MADE_WAIT_MS) == WAIT_OBJECT_0) {
        ::CloseHandle(hMade);
    }
    ::CloseHandle(hThread);
}
