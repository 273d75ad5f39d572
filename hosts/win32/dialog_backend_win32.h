// The dialog backend on Windows: the system's dialog manager runs the
// template resource modally; its messages reach the portable client.
#pragma once

#include "platform/dialog_backend.h"

class CWin32DialogBackend : public CDialogBackend {
public:
    // Whether a dialog of this process can be seen (window_station.h).
    using VISIBLE_PROC = bool (*)();

    // pIsVisible: asked before every dialog; a test stands in its own.
    explicit CWin32DialogBackend(VISIBLE_PROC pIsVisible = nullptr);

    // Without a visible window station, or when the dialog cannot be made,
    // says why on stderr and returns -1. Once the dialog is up, a console
    // that was made for this process alone is let go (console_release.h).
    int RunModal(int nTemplateId, CDialogClient& client) override;

private:
    VISIBLE_PROC m_pIsVisible;
};
