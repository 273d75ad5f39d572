// The dialog module's one export; everything else in it stays hidden.
#include <type_traits>

#include "hosts/linux/dialog_module_abi.h"
#include "hosts/linux/qt/qt_dialog_backend.h"

extern "C" __attribute__((visibility("default"))) CDialogBackend*
OrvikCreateDialogBackend(int nVersion) {
    if (nVersion != DIALOG_MODULE_VERSION) {
        return nullptr;
    }
    return CreateQtDialogBackend().release();
}

// The program calls the entry through this type.
static_assert(std::is_same_v<decltype(&OrvikCreateDialogBackend), PFN_CREATE_DIALOG_BACKEND>);
