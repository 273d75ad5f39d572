// CDialog: a modal dialog built from a template, in the manner of the host
// application framework. It reaches the screen only through the dialog
// backend of the host services.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog_backend.h"

class CDialog;

// One entry of a dialog's command map: a click on button nId goes to pfnHandler.
// The handler is a member of the derived dialog, cast to CDialog's type.
struct DLG_COMMAND_ENTRY {
    int nId;
    void (CDialog::*pfnHandler)();
};

class CDialog : public CDialogClient {
public:
    explicit CDialog(int nTemplateId, void* pParentWnd = nullptr);
    ~CDialog() override;

    // Runs the dialog modally. Returns the end result (IDOK, IDCANCEL), or
    // -1 when no dialog can be shown.
    int DoModal();

    // Window operations on the running dialog.
    void SetDlgItemText(int nId, const std::wstring& strText);
    void EnableDlgItem(int nId, bool bEnable);
    void SetProgressRange(int nId, int nLow, int nHigh);
    void SetProgressPos(int nId, int nPos);
    void SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds);
    void KillTimer(std::uintptr_t nTimerId);
    // Caption null: the application's name.
    int MessageBox(const std::wstring& strText, const wchar_t* pszCaption = nullptr,
                   unsigned nType = DLG_MB_OK);
    void EndDialog(int nResult);

    // CDialogClient.
    void AttachSite(CDialogSite* pSite) override;
    bool OnInitDialog() override;
    void OnCommand(int nId) override;
    void OnTimer(std::uintptr_t nTimerId) override;

protected:
    // Default handling of OK / Cancel: end the dialog with that ID.
    virtual void OnOK();
    virtual void OnCancel();
    // The dialog's own button handlers, ending with an entry whose handler is
    // null; consulted before the default handling of OK / Cancel. Timer ticks
    // need no entry: they reach the OnTimer override directly.
    virtual const DLG_COMMAND_ENTRY* GetCommandMap() const;

    int m_nTemplateId;
    CDialogSite* m_pSite;
};
