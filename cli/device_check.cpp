#include <new>

#include "cli/cmdline.h"
#include "cli/update_log.h"
#include "device/chid.h"

CHID* g_pCmdLineHid = nullptr;
int g_nDeviceType = 0;
int g_nOldVersion = 0;

namespace {

// A connection is never deleted: it keeps the device's handles open to the
// end. Each one lives in a node of this list, so that connections of earlier
// runs stay reachable when one process runs the entry many times.
struct KEPT_CONNECTION {
    CHID hid;
    KEPT_CONNECTION* pNext;
};
KEPT_CONNECTION* g_pKeptConnections = nullptr;

CHID* NewKeptConnection() {
    KEPT_CONNECTION* pNode = new (std::nothrow) KEPT_CONNECTION();
    if (!pNode) {
        return nullptr;
    }
    pNode->pNext = g_pKeptConnections;
    g_pKeptConnections = pNode;
    return &pNode->hid;
}

} // namespace

void ResetCommandLineRun() {
    g_pCmdLineHid = nullptr;
    g_nDeviceType = 0;
    g_nOldVersion = 0;
}

const wchar_t* ModelName(int nDeviceType) {
    return nDeviceType == DEVICE_TYPE_A ? L"Orvik2-A" : L"Orvik2-B";
}

int RunCommandLineCheck() {
    ConsolePrint(L"Downloading via command line\n");
    g_pCmdLineHid = NewKeptConnection();
    if (!g_pCmdLineHid) {
        // No memory for a connection: nothing can be found or judged.
        return 1;
    }
    if (!g_pCmdLineHid->FindDevice()) {
        LogEvent(L"No Orvik2 device connected\n");
        ConsolePrint(L"No Orvik2 device connected\n");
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
