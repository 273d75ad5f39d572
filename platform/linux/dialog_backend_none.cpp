// Used only while the build has no Qt dialog backend; to be replaced by
// dialog_backend_qt.cpp once platform/linux/qt/ is built.
#include <cstdio>
#include <new>

#include "platform/linux/linux_dialog_backend.h"

namespace {

class CNoDialogBackend : public CDialogBackend {
public:
    int RunModal(int nTemplateId, CDialogClient& client) override {
        (void)nTemplateId;
        (void)client;
        std::fputs("orvik-update: this build cannot show the update dialog; use /s\n", stderr);
        return -1;
    }
};

} // namespace

std::unique_ptr<CDialogBackend> CreateLinuxDialogBackend() {
    return std::unique_ptr<CDialogBackend>(new (std::nothrow) CNoDialogBackend);
}
