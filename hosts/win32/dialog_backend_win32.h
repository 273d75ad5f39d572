// The dialog backend on Windows: the system's dialog manager runs the
// template resource modally; its messages reach the portable client.
#pragma once

#include "platform/dialog_backend.h"

class CWin32DialogBackend : public CDialogBackend {
public:
    int RunModal(int nTemplateId, CDialogClient& client) override;
};
