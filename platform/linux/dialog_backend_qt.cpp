#include "platform/linux/linux_dialog_backend.h"
#include "platform/linux/qt/qt_dialog_backend.h"

std::unique_ptr<CDialogBackend> CreateLinuxDialogBackend() {
    return CreateQtDialogBackend();
}
