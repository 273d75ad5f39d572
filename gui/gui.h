// CGui: the update dialog. Watches for the device, shows its version and
// verdict, and sends the image one block per download tick.
#pragma once

#include <cstdint>
#include <string>

#include "gui/dialog.h"
#include "gui/front_end_pauses.h"

class CHID;

inline constexpr std::uintptr_t IDT_DEVICE_POLL = 0x2000;
inline constexpr std::uintptr_t IDT_DOWNLOAD = 0x2001;

// The dialog's device connection; null until OnInitDialog creates it. It
// belongs to the process and is never deleted: a later run of the dialog in
// the same process reuses it, so repeated runs hold one connection in all.
extern CHID* g_pDialogHid;

class CGui : public CDialog {
public:
    CGui();
    // Lets another updater have the device once the dialog is gone.
    ~CGui() override;

    bool OnInitDialog() override;
    void OnUpdateFw();
    void OnTimer(std::uintptr_t nIDEvent) override;

    void ShowDeviceNotFound();
    void ShowDeviceStatus();
    void ShowResetting();
    // Another updater holds the device: watch until it lets go.
    void ShowDeviceBusy();
    // The device cannot be locked, so it is not spoken to: watch, and say why.
    void ShowLockUnavailable(const std::wstring& strReason);

    int m_nDeviceType;
    int m_nResetCountdown;
    // From an accepted click until the device is back after its reset, or
    // the transfer failed. The device is held from the click to its RESET.
    bool m_bUpdating;

    // From START to the RESET or the failure that ends the transfer.
    bool m_bTransferOpen;
    // OK, Esc or the close box while the transfer was open: the result the
    // dialog ends with once it has ended; 0: none.
    int m_nDeferredEnd;

protected:
    const DLG_COMMAND_ENTRY* GetCommandMap() const override;
    // During a transfer the end waits for it: a device left half-written
    // is worse than a dialog that stays a little longer.
    void OnOK() override;
    void OnCancel() override;

private:
    void OnPollTick();
    void OnDownloadTick();
    void EndOrDefer(int nResult);
    // Hands what the dialog shows as a device's verdict to the recording
    // (/record), if there is one.
    void RecordShownVerdict(const std::wstring& strMessage);
};
