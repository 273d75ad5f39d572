// The Win32 host's services.
#include "platform/platform_factory.h"

#include "hosts/win32/clock_win32.h"
#include "hosts/win32/console_signals.h"
#include "hosts/win32/device_lock_win32.h"
#include "hosts/win32/dialog_backend_win32.h"
#include "hosts/win32/hid_host_win32.h"
#include "hosts/win32/image_source_win32.h"
#include "hosts/win32/interrupted_end.h"
#include "hosts/win32/power_win32.h"
#include "hosts/win32/runtime_win32.h"
#include "hosts/win32/session_window.h"
#include "hosts/win32/shutdown_block.h"

// The system gives a console program its standard handles, and a closed
// reader is a failed write, not a signal; the console's signals and the end
// of the session are asked to wait for the transfers.
bool PreparePlatformProcess() {
    CConsoleSignals::Install();
    WatchOpenTransfers();
    CSessionWindow::Start();
    return true;
}

int FinishPlatformProcess(int nStatus) {
    if (CInterruptedEnd::RunEnded()) {
        // The thread that took the interruption ends the process.
        for (;;) {
            ::Sleep(INFINITE);
        }
    }
    return nStatus;
}

std::unique_ptr<CHidHost> CreatePlatformHidHost() {
    return std::make_unique<CWin32HidHost>();
}

std::unique_ptr<CClock> CreatePlatformClock() {
    return std::make_unique<CWin32Clock>();
}

std::unique_ptr<CImageSource> CreatePlatformImageSource() {
    return std::make_unique<CWin32ImageSource>();
}

std::unique_ptr<CRuntime> CreatePlatformRuntime() {
    return std::make_unique<CWin32Runtime>();
}

std::unique_ptr<CDialogBackend> CreatePlatformDialogBackend() {
    return std::make_unique<CWin32DialogBackend>();
}

std::unique_ptr<CDeviceLocks> CreatePlatformDeviceLocks() {
    return std::make_unique<CWin32DeviceLocks>();
}

std::unique_ptr<CPower> CreatePlatformPower() {
    return std::make_unique<CWin32Power>();
}
