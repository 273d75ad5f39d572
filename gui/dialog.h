// CDialog: a modal dialog built from a template, in the manner of the host
// application framework. It reaches the screen only through the dialog
// backend of the host services.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog_backend.h"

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

    int m_nTemplateId;
    CDialogSite* m_pSite;
};
