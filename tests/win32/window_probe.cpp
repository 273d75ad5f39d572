#include "tests/win32/window_probe.h"

#include "hosts/win32/win32.h"

#include <commctrl.h>

namespace {

HWND FindTopLevel(const std::wstring& strCaption) {
    HWND hWnd = ::FindWindowW(nullptr, strCaption.c_str());
    if (hWnd == nullptr || !::IsWindowVisible(hWnd)) {
        return nullptr;
    }
    return hWnd;
}

// A caption, or "class=NAME" for a window of that class, shown or not.
HWND FindNamed(const std::wstring& strWindow) {
    const std::wstring strClass = L"class=";
    if (strWindow.starts_with(strClass)) {
        return ::FindWindowW(strWindow.substr(strClass.size()).c_str(), nullptr);
    }
    return FindTopLevel(strWindow);
}

HWND FindItem(const std::wstring& strCaption, int nId) {
    HWND hWnd = FindTopLevel(strCaption);
    return hWnd == nullptr ? nullptr : ::GetDlgItem(hWnd, nId);
}

PROBE_RECT RectOf(HWND hWnd) {
    RECT rect{};
    ::GetWindowRect(hWnd, &rect);
    return PROBE_RECT{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace

bool ProbeFindWindow(const std::wstring& strCaption, PROBE_RECT* pRect) {
    HWND hWnd = FindTopLevel(strCaption);
    if (hWnd == nullptr) {
        return false;
    }
    if (pRect != nullptr) {
        *pRect = RectOf(hWnd);
    }
    return true;
}

bool ProbeItemText(const std::wstring& strCaption, int nId, std::wstring* pText) {
    HWND hItem = FindItem(strCaption, nId);
    if (hItem == nullptr) {
        return false;
    }
    // WM_GETTEXT crosses process boundaries; the system copies the text.
    int nLength = static_cast<int>(::SendMessageW(hItem, WM_GETTEXTLENGTH, 0, 0));
    std::wstring strText(static_cast<std::size_t>(nLength) + 1, L'\0');
    nLength = static_cast<int>(::SendMessageW(hItem, WM_GETTEXT, strText.size(),
                                              reinterpret_cast<LPARAM>(strText.data())));
    strText.resize(static_cast<std::size_t>(nLength < 0 ? 0 : nLength));
    *pText = strText;
    return true;
}

bool ProbeItemEnabled(const std::wstring& strCaption, int nId, bool* pEnabled) {
    HWND hItem = FindItem(strCaption, nId);
    if (hItem == nullptr) {
        return false;
    }
    *pEnabled = ::IsWindowEnabled(hItem) != FALSE;
    return true;
}

bool ProbeItemRect(const std::wstring& strCaption, int nId, PROBE_RECT* pRect) {
    HWND hItem = FindItem(strCaption, nId);
    if (hItem == nullptr) {
        return false;
    }
    *pRect = RectOf(hItem);
    return true;
}

bool ProbeProgressPos(const std::wstring& strCaption, int nId, int* pPos) {
    HWND hItem = FindItem(strCaption, nId);
    if (hItem == nullptr) {
        return false;
    }
    *pPos = static_cast<int>(::SendMessageW(hItem, PBM_GETPOS, 0, 0));
    return true;
}

bool ProbeClickItem(const std::wstring& strCaption, int nId) {
    HWND hWnd = FindTopLevel(strCaption);
    HWND hItem = hWnd == nullptr ? nullptr : ::GetDlgItem(hWnd, nId);
    if (hItem == nullptr) {
        return false;
    }
    // The notification a button sends its dialog when it is clicked. Posted:
    // a click that opens a nested loop (a message box) must not hold the
    // caller.
    return ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                          reinterpret_cast<LPARAM>(hItem)) != FALSE;
}

bool ProbeCloseWindow(const std::wstring& strCaption) {
    HWND hWnd = FindTopLevel(strCaption);
    return hWnd != nullptr && ::PostMessageW(hWnd, WM_CLOSE, 0, 0) != FALSE;
}

PROBE_SENT ProbeSendSessionEnd(const std::wstring& strWindow, unsigned nMessage, bool bEnding,
                               unsigned nWaitMs, long long* pnAnswer) {
    HWND hWnd = FindNamed(strWindow);
    if (hWnd == nullptr) {
        return PROBE_NO_WINDOW;
    }
    DWORD_PTR nAnswer = 0;
    const WPARAM wParam = nMessage == WM_ENDSESSION && bEnding ? TRUE : FALSE;
    if (::SendMessageTimeoutW(hWnd, nMessage, wParam, ENDSESSION_LOGOFF, SMTO_NORMAL, nWaitMs,
                              &nAnswer) == 0) {
        return PROBE_NO_ANSWER;
    }
    *pnAnswer = static_cast<long long>(nAnswer);
    return PROBE_ANSWERED;
}
