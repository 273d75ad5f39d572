#include "gui/gui.h"

#include <new>

#include "device/chid.h"
#include "device/device_recorder.h"
#include "firmware/orvik_defs.h"
#include "gui/dialog_text.h"
#include "gui/resource.h"
#include "platform/host.h"

CHID* g_pDialogHid = nullptr;

CGui::CGui()
    : CDialog(IDD_UPDATE, nullptr), m_nDeviceType(0), m_nResetCountdown(0), m_bUpdating(false),
      m_bTransferOpen(false), m_nDeferredEnd(0) {}

CGui::~CGui() {
    if (g_pDialogHid != nullptr) {
        g_pDialogHid->UnlockDevice();
    }
}

const DLG_COMMAND_ENTRY* CGui::GetCommandMap() const {
    static const DLG_COMMAND_ENTRY s_entries[] = {
        {IDC_UPDATE_FW, static_cast<void (CDialog::*)()>(&CGui::OnUpdateFw)},
        {0, nullptr},
    };
    return s_entries;
}

bool CGui::OnInitDialog() {
    CDialog::OnInitDialog();

    if (g_pDialogHid == nullptr) {
        g_pDialogHid = new (std::nothrow) CHID;
    }
    if (g_pDialogHid == nullptr) {
        // Without a connection there is nothing to search with or show.
        EndDialog(IDCANCEL);
        return true;
    }
    // A new dialog looks for any device, whatever an earlier one awaited.
    g_pDialogHid->m_strWantedInterface.clear();

    if (g_pDialogHid->FindDevice() != 0) {
        ShowDeviceStatus();
    } else {
        ShowDeviceNotFound();
    }

    SetProgressRange(IDC_PROGRESS, 0, 100);
    SetProgressPos(IDC_PROGRESS, 0);
    // Focus goes to the first tab stop, the "OK" button.
    return true;
}

void CGui::ShowDeviceNotFound() {
    SetTimer(IDT_DEVICE_POLL, DEVICE_POLL_PERIOD_MS);
    SetDlgItemText(IDC_DEVICE_STATUS, L"Device Not Found");
    SetDlgItemText(IDC_ACTION_STATUS, L"Waiting...");
    EnableDlgItem(IDC_UPDATE_FW, false);
}

void CGui::ShowDeviceStatus() {
    // Not even IDENTIFY while another updater's transfer runs: its reply
    // could reach that updater in place of the one it waits for. Held for
    // this one exchange; a click takes the device again.
    std::wstring strReason;
    const int nLock = g_pDialogHid->LockDevice(&strReason);
    if (nLock == DEVICE_LOCK_BUSY) {
        ShowDeviceBusy();
        return;
    }
    if (nLock != DEVICE_LOCK_HELD) {
        ShowLockUnavailable(strReason);
        return;
    }
    m_nDeviceType = g_pDialogHid->QueryDeviceType();
    g_pDialogHid->UnlockDevice();
    if (m_nDeviceType == DEVICE_TYPE_SUCCESSOR) {
        return;
    }

    const int nVersion = g_pDialogHid->m_nVersion;
    SetDlgItemText(IDC_DEVICE_STATUS, FormatVersionLine(nVersion));
    // Narrower than the button's own rule: 2.00 to 2.02 are not offered.
    const wchar_t* pszVerdict = L"HW not supported, can not update";
    if (nVersion == 0x0203 || nVersion == 0x0204) {
        pszVerdict = L"FW ready to update";
    } else if (nVersion == FW_VERSION_CURRENT) {
        pszVerdict = L"FW up to date";
    }
    SetDlgItemText(IDC_ACTION_STATUS, pszVerdict);
    EnableDlgItem(IDC_UPDATE_FW, nVersion == 0x0203 || nVersion == 0x0204);
    RecordShownVerdict(pszVerdict);
}

void CGui::ShowDeviceBusy() {
    SetTimer(IDT_DEVICE_POLL, DEVICE_POLL_PERIOD_MS);
    SetDlgItemText(IDC_DEVICE_STATUS, L"Orvik2 device is busy:");
    SetDlgItemText(IDC_ACTION_STATUS, L"another update is running");
    EnableDlgItem(IDC_UPDATE_FW, false);
    RecordShownVerdict(L"Orvik2 device is busy: another update is running");
}

void CGui::ShowLockUnavailable(const std::wstring& strReason) {
    SetTimer(IDT_DEVICE_POLL, DEVICE_POLL_PERIOD_MS);
    SetDlgItemText(IDC_DEVICE_STATUS, L"Orvik2 device lock not available:");
    SetDlgItemText(IDC_ACTION_STATUS, strReason);
    EnableDlgItem(IDC_UPDATE_FW, false);
    RecordShownVerdict(FormatLockUnavailableText(strReason));
}

void CGui::RecordShownVerdict(const std::wstring& strMessage) {
    if (DeviceRecorder() != nullptr) {
        const std::string strDevice = g_pDialogHid->SelectedDeviceKey();
        RecordVerdict(&strDevice, nullptr, strMessage);
    }
}

void CGui::ShowResetting() {
    SetDlgItemText(IDC_DEVICE_STATUS, L"Device resetting");
    SetDlgItemText(IDC_ACTION_STATUS, L"Do not disconnect!");
    EnableDlgItem(IDC_UPDATE_FW, false);
}

void CGui::OnUpdateFw() {
    if (g_pDialogHid == nullptr) {
        return;
    }
    if (m_nDeviceType != DEVICE_TYPE_A && m_nDeviceType != DEVICE_TYPE_B) {
        return;
    }
    const int nVersion = g_pDialogHid->m_nVersion;
    if (nVersion < FW_VERSION_MIN_UPDATABLE || nVersion >= FW_VERSION_CURRENT) {
        return;
    }
    // Another updater may have taken the device since its status was shown.
    std::wstring strReason;
    const int nLock = g_pDialogHid->LockDevice(&strReason);
    if (nLock != DEVICE_LOCK_HELD) {
        const std::wstring strText = nLock == DEVICE_LOCK_BUSY
                                         ? L"Orvik2 device is busy: another update is running"
                                         : FormatLockUnavailableText(strReason);
        RecordShownVerdict(strText);
        MessageBox(strText, nullptr, DLG_MB_OK);
        return;
    }
    if (g_pDialogHid->StartDownload(m_nDeviceType) != 0) {
        // Silent: the button stays enabled and a further click starts over.
        g_pDialogHid->UnlockDevice();
        return;
    }
    m_bUpdating = true;
    m_bTransferOpen = true;

    SetTimer(IDT_DOWNLOAD, BLOCK_PERIOD_MS);
    SetDlgItemText(IDC_ACTION_STATUS, L"Downloading...");
    EnableDlgItem(IDC_UPDATE_FW, false);
}

void CGui::OnTimer(std::uintptr_t nIDEvent) {
    if (g_pDialogHid != nullptr) {
        if (nIDEvent == IDT_DEVICE_POLL) {
            OnPollTick();
        } else if (nIDEvent == IDT_DOWNLOAD) {
            OnDownloadTick();
        }
    }
    CDialog::OnTimer(nIDEvent);
}

void CGui::OnPollTick() {
    if (m_nResetCountdown != 0) {
        --m_nResetCountdown;
        if (m_nResetCountdown == 0) {
            ShowDeviceNotFound();
        }
        return;
    }
    if (g_pDialogHid->FindDevice() != 0) {
        g_pDialogHid->m_strWantedInterface.clear();
        KillTimer(IDT_DEVICE_POLL);
        // The device is back: its status is the update's verdict, and the
        // update ends with it (the device is let go once it is shown).
        m_bUpdating = false;
        ShowDeviceStatus();
    }
}

void CGui::OnDownloadTick() {
    const int nResult = g_pDialogHid->DownloadNextBlock();
    if (nResult == DOWNLOAD_DONE) {
        // Only the device that was updated may end the wait after its reset.
        g_pDialogHid->m_strWantedInterface = g_pDialogHid->m_strInterfaceKey;
        KillTimer(IDT_DOWNLOAD);
        ShowResetting();
        g_pDialogHid->CloseDeviceHandles();
        // The conversation ended with RESET; the wait sends nothing, and the
        // returned device is locked again for its IDENTIFY.
        g_pDialogHid->UnlockDevice();
        m_bTransferOpen = false;
        if (m_nDeferredEnd != 0) {
            // Asked to close during the transfer: no wait for the return.
            g_pDialogHid->m_strWantedInterface.clear();
            EndDialog(m_nDeferredEnd);
            return;
        }
        // The device restarts meanwhile; the dialog is meant to be still.
        Clock().Pause(RESET_PAUSE_MS);
        m_nResetCountdown = RETURN_POLLS;
        SetTimer(IDT_DEVICE_POLL, DEVICE_POLL_PERIOD_MS);
    } else if (nResult == 0) {
        const std::uint32_t nSize = g_pDialogHid->m_nImageSize;
        if (nSize != 0) {
            const std::uint32_t nSent = nSize - g_pDialogHid->m_nBytesRemaining;
            SetProgressPos(IDC_PROGRESS, static_cast<int>(nSent * 100u / nSize));
        }
    } else {
        const std::wstring strText = FormatFailureText(nResult);
        KillTimer(IDT_DOWNLOAD);
        m_bUpdating = false;
        m_bTransferOpen = false;
        g_pDialogHid->UnlockDevice();
        RecordShownVerdict(strText);
        MessageBox(strText, nullptr, DLG_MB_OK);
        if (m_nDeferredEnd != 0) {
            EndDialog(m_nDeferredEnd);
        }
    }
}

void CGui::OnOK() {
    EndOrDefer(IDOK);
}

void CGui::OnCancel() {
    EndOrDefer(IDCANCEL);
}

void CGui::EndOrDefer(int nResult) {
    if (!m_bTransferOpen) {
        EndDialog(nResult);
    } else if (m_nDeferredEnd == 0) {
        // The first request counts; what is shown stays as it is.
        m_nDeferredEnd = nResult;
    }
}
