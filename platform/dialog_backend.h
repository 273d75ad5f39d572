// The dialog framework seam: a modal dialog built from a template, its
// child controls, its window timers and the message box. Implemented by the
// Win32 dialog manager, Qt6 Widgets on Linux and a scripted fake in tests.
// Everything runs on the one thread that called RunModal.
#pragma once

#include <cstdint>
#include <string>

inline constexpr unsigned DLG_MB_OK = 0x0000;

// One open modal dialog, handed to the client while RunModal runs.
class CDialogSite {
public:
    virtual ~CDialogSite() = default;
    // Child control nId: its text, and whether it is enabled.
    virtual void SetItemText(int nId, const std::wstring& strText) = 0;
    virtual void EnableItem(int nId, bool bEnable) = 0;
    // Progress bar control nId.
    virtual void SetProgressRange(int nId, int nLow, int nHigh) = 0;
    virtual void SetProgressPos(int nId, int nPos) = 0;
    // Window timer nTimerId with period nMilliseconds; starting a running
    // timer starts it over. Ticks arrive as OnTimer(nTimerId).
    virtual void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) = 0;
    // Stops the timer; stopping one that is not running is ignored.
    virtual void KillTimer(std::uintptr_t nTimerId) = 0;
    // A message box owned by the dialog; blocks (nested loop) until it is
    // dismissed and returns the button pressed.
    virtual int MessageBox(const std::wstring& strText, const std::wstring& strCaption,
                           unsigned nType) = 0;
    // Ends the modal loop with nResult once the current handler returns.
    virtual void EndDialog(int nResult) = 0;
};

// The portable side of a dialog, called by the backend.
class CDialogClient {
public:
    virtual ~CDialogClient() = default;
    // The site of the dialog being run, before OnInitDialog; null after it ends.
    virtual void AttachSite(CDialogSite* pSite) = 0;
    // Once, after the controls are created from the template and before the
    // dialog is shown.
    virtual bool OnInitDialog() = 0;
    // A button with control ID nId was clicked (IDOK / IDCANCEL included).
    virtual void OnCommand(int nId) = 0;
    // A tick of window timer nTimerId.
    virtual void OnTimer(std::uintptr_t nTimerId) = 0;
};

class CDialogBackend {
public:
    virtual ~CDialogBackend() = default;
    // Creates dialog template nTemplateId, runs it modally until EndDialog
    // (OK, Esc and the close box end it too), then destroys the window and
    // its timers. Returns the end result, or -1 when no dialog can be shown
    // (for instance no display).
    virtual int RunModal(int nTemplateId, CDialogClient& client) = 0;
};
