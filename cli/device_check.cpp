#include <memory>
#include <new>

#include "cli/cmdline.h"
#include "cli/update_log.h"
#include "device/chid.h"

CHID* g_pCmdLineHid = nullptr;
int g_nDeviceType = 0;
int g_nOldVersion = 0;

namespace {

// The run's connection is never deleted while the run goes on: it holds the
// device's handles to the end. When the entry returns, the process is done
// with it and it is released, closing its handles as the end of the process
// would; so one process may run the entry many times without keeping the
// handles of earlier runs open.
std::unique_ptr<CHID> g_pOwnedCmdLineHid;

} // namespace

void ResetCommandLineRun() {
    g_pOwnedCmdLineHid.reset();
    g_pCmdLineHid = nullptr;
    g_nDeviceType = 0;
    g_nOldVersion = 0;
}

int RunCommandLineCheck() {
    ConsolePrint(L"Downloading via command line\n");
    g_pOwnedCmdLineHid.reset(new (std::nothrow) CHID());
    g_pCmdLineHid = g_pOwnedCmdLineHid.get();
    if (!g_pCmdLineHid) {
        // No memory for a connection: nothing can be found or judged.
        return 1;
    }
    if (!g_pCmdLineHid->FindDevice()) {
        LogEvent(L"No Orvik2 device connected\n");
        ConsolePrint(L"No Orvik2 device connected\n");
        return 1;
    }
    // Held until the run ends, when the connection goes. Taken before the
    // first report: even an IDENTIFY in the middle of another updater's
    // transfer could reach it in place of the reply it waits for.
    if (g_pCmdLineHid->LockDevice() == DEVICE_LOCK_BUSY) {
        LogEvent(L"Orvik2 device is busy: another update is running\n");
        ConsolePrint(L"Orvik2 device is busy: another update is running\n");
        return 1;
    }
    g_nDeviceType = g_pCmdLineHid->QueryDeviceType();
    if (g_nDeviceType == DEVICE_TYPE_SUCCESSOR) {
        LogEvent(L"Orvik3 device found\n");
        ConsolePrint(L"Orvik3 device found\n");
        return 1;
    }
    int nVersion = g_pCmdLineHid->m_nVersion;
    if (nVersion >= FW_VERSION_MIN_UPDATABLE && nVersion < FW_VERSION_CURRENT) {
        return RunCommandLineDownload();
    }
    if (nVersion == FW_VERSION_CURRENT) {
        ConsolePrint(L"Orvik2 at latest version\n");
        LogEvent(L"Orvik2 at latest version\n");
        return 0;
    }
    LogEvent(L"Orvik2 Version not compatable\n");
    ConsolePrint(L"Orvik2 Version not compatable\n");
    return 1;
}
