// The dialog backend on Windows: the system's dialog manager runs the
// template resource modally; its messages reach the portable client.
#pragma once

#include "hosts/win32/window_station.h"
#include "platform/dialog_backend.h"

class CWin32DialogBackend : public CDialogBackend {
public:
    // Where a dialog of this process would go (window_station.h).
    using SIGHT_PROC = DESKTOP_SIGHT (*)();

    // pReadSight: read before every dialog (ReadDesktopSight when null); a
    // test stands in its own.
    explicit CWin32DialogBackend(SIGHT_PROC pReadSight = nullptr);

    // Where nobody would see the dialog (DesktopIsVisible), or when it
    // cannot be made, says why on stderr and returns -1. Once the dialog is
    // up, a console that was made for this process alone is let go
    // (console_release.h).
    int RunModal(int nTemplateId, CDialogClient& client) override;

private:
    SIGHT_PROC m_pReadSight;
};
