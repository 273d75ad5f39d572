// The Linux host's services.
#include "platform/platform_factory.h"

#include <new>

#include "firmware/builtin_images.h"
#include "hosts/linux/dialog_module.h"
#include "hosts/linux/hid_host_hidapi.h"
#include "hosts/linux/posix_clock.h"
#include "hosts/linux/posix_runtime.h"

std::unique_ptr<CHidHost> CreatePlatformHidHost() {
    return std::unique_ptr<CHidHost>(new (std::nothrow) CHidapiHost);
}

std::unique_ptr<CClock> CreatePlatformClock() {
    return std::unique_ptr<CClock>(new (std::nothrow) CPosixClock);
}

// The images are compiled in from the same files that the Windows build
// carries as resources.
std::unique_ptr<CImageSource> CreatePlatformImageSource() {
    return CreateBuiltinImageSource();
}

std::unique_ptr<CRuntime> CreatePlatformRuntime() {
    return std::unique_ptr<CRuntime>(new (std::nothrow) CPosixRuntime);
}

// The Qt dialog is loaded only when a dialog is shown.
std::unique_ptr<CDialogBackend> CreatePlatformDialogBackend() {
    return CreateModuleDialogBackend();
}
