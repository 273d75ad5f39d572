// CGui: the update dialog. Watches for the device, shows its version and
// verdict, and sends the image one block per download tick.
#pragma once

#include <cstdint>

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

    bool OnInitDialog() override;
    void OnUpdateFw();
    void OnTimer(std::uintptr_t nIDEvent) override;

    void ShowDeviceNotFound();
    void ShowDeviceStatus();
    void ShowResetting();

    int m_nDeviceType;
    int m_nResetCountdown;

protected:
    const DLG_COMMAND_ENTRY* GetCommandMap() const override;

private:
    void OnPollTick();
    void OnDownloadTick();
};
