#include "gui/dialog.h"

#include "gui/app.h"
#include "gui/resource.h"
#include "platform/host.h"

CDialog::CDialog(int nTemplateId, void* pParentWnd) : m_nTemplateId(nTemplateId), m_pSite(nullptr) {
    // Dialogs of this program are always top-level.
    (void)pParentWnd;
}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
    if (HostServices().pDialogs == nullptr) {
        return -1;
    }
    return DialogBackend().RunModal(m_nTemplateId, *this);
}

void CDialog::SetDlgItemText(int nId, const std::wstring& strText) {
    if (m_pSite != nullptr) {
        m_pSite->SetItemText(nId, strText);
    }
}

void CDialog::EnableDlgItem(int nId, bool bEnable) {
    if (m_pSite != nullptr) {
        m_pSite->EnableItem(nId, bEnable);
    }
}

void CDialog::SetProgressRange(int nId, int nLow, int nHigh) {
    if (m_pSite != nullptr) {
        m_pSite->SetProgressRange(nId, nLow, nHigh);
    }
}

void CDialog::SetProgressPos(int nId, int nPos) {
    if (m_pSite != nullptr) {
        m_pSite->SetProgressPos(nId, nPos);
    }
}

void CDialog::SetTimer(std::uintptr_t nTimerId, std::uint32_t nMilliseconds) {
    if (m_pSite != nullptr) {
        m_pSite->SetTimer(nTimerId, nMilliseconds);
    }
}

void CDialog::KillTimer(std::uintptr_t nTimerId) {
    if (m_pSite != nullptr) {
        m_pSite->KillTimer(nTimerId);
    }
}

int CDialog::MessageBox(const std::wstring& strText, const wchar_t* pszCaption, unsigned nType) {
    if (m_pSite == nullptr) {
        return 0;
    }
    const wchar_t* pszShown = pszCaption != nullptr ? pszCaption : AfxGetAppName();
    return m_pSite->MessageBox(strText, pszShown != nullptr ? pszShown : L"", nType);
}

void CDialog::EndDialog(int nResult) {
    if (m_pSite != nullptr) {
        m_pSite->EndDialog(nResult);
    }
}

void CDialog::AttachSite(CDialogSite* pSite) {
    m_pSite = pSite;
}

bool CDialog::OnInitDialog() {
    return true;
}

void CDialog::OnCommand(int nId) {
    for (const DLG_COMMAND_ENTRY* pEntry = GetCommandMap();
         pEntry != nullptr && pEntry->pfnHandler != nullptr; ++pEntry) {
        if (pEntry->nId == nId) {
            (this->*pEntry->pfnHandler)();
            return;
        }
    }
    if (nId == IDOK) {
        OnOK();
    } else if (nId == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::OnTimer(std::uintptr_t nTimerId) {
    // Default processing: a timer created without a callback needs nothing.
    (void)nTimerId;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

const DLG_COMMAND_ENTRY* CDialog::GetCommandMap() const {
    return nullptr;
}
