// A dialog backend that shows nothing: each RunModal records the template
// asked for and returns m_nResult at once, as a user who closes the dialog
// straight away. For a dialog that runs, see fake_dialog_backend.h.
#pragma once

#include <vector>

#include "platform/dialog_backend.h"

class CAnsweringDialogs : public CDialogBackend {
public:
    explicit CAnsweringDialogs(int nResult) : m_nResult(nResult) {}

    int RunModal(int nTemplateId, CDialogClient& client) override {
        (void)client;
        m_templates.push_back(nTemplateId);
        return m_nResult;
    }

    int m_nResult;
    std::vector<int> m_templates;
};
