// The Linux host's services.
#include "platform/platform_factory.h"

#include <csignal>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "firmware/builtin_images.h"
#include "hosts/linux/device_lock_linux.h"
#include "hosts/linux/dialog_module.h"
#include "hosts/linux/hid_host_hidapi.h"
#include "hosts/linux/posix_clock.h"
#include "hosts/linux/posix_runtime.h"
#include "hosts/linux/sleep_inhibitor.h"
#include "hosts/linux/stop_signals.h"

namespace {

// From PreparePlatformProcess to FinishPlatformProcess.
std::unique_ptr<CStopSignals> g_pStopSignals;

} // namespace

bool PreparePlatformProcess() {
    // Descriptors 0, 1 and 2 are open before anything else is: started
    // without one, the log (or the simulator's trace) would be opened in its
    // place and take the console's text.
    for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
        if (::fcntl(nFd, F_GETFD) < 0 &&
            ::open("/dev/null", nFd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != nFd) {
            return false;
        }
    }
    // A reader of stdout that goes away (orvik-update /s | head -1) must not
    // kill the process in the middle of a transfer; console errors are
    // ignored like any other.
    std::signal(SIGPIPE, SIG_IGN);
    g_pStopSignals.reset(new (std::nothrow) CStopSignals);
    return true;
}

int FinishPlatformProcess(int nStatus) {
    if (!g_pStopSignals) {
        return nStatus;
    }
    const int nEndStatus = g_pStopSignals->Finish(nStatus);
    g_pStopSignals.reset();
    return nEndStatus;
}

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

std::unique_ptr<CDeviceLocks> CreatePlatformDeviceLocks() {
    return std::unique_ptr<CDeviceLocks>(new (std::nothrow) CHidrawDeviceLocks);
}

std::unique_ptr<CPower> CreatePlatformPower() {
    return std::unique_ptr<CPower>(new (std::nothrow) CSleepInhibitor);
}
