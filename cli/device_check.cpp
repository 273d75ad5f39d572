#include <memory>
#include <new>

#include "cli/cmdline.h"
#include "cli/console_report.h"
#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/update_log.h"
#include "device/chid.h"
#include "gui/dialog_text.h"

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

int Refuse(CRunReport& report, RUN_RESULT nResult, const std::wstring& strText) {
    report.OnVerdict({nResult, 1, strText, strText, false});
    return 1;
}

} // namespace

int HoldDevice(CHID& hid, CRunReport& report) {
    std::wstring strReason;
    switch (hid.LockDevice(&strReason)) {
    case DEVICE_LOCK_HELD:
        return 0;
    case DEVICE_LOCK_BUSY:
        return Refuse(report, RUN_BUSY, L"Orvik2 device is busy: another update is running\n");
    default:
        // Not "busy": nothing else may be running, and an admin would look
        // for an updater that is not there.
        return Refuse(report, RUN_LOCK_UNAVAILABLE,
                      FormatLockUnavailableText(ShownText(strReason)) + L"\n");
    }
}

int RunDeviceCheck(CHID& hid, CRunReport& report, DEVICE_RUN* pRun) {
    if (!hid.FindDevice()) {
        return Refuse(report, RUN_NO_DEVICE, L"No Orvik2 device connected\n");
    }
    // Taken before the first report: even an IDENTIFY in the middle of
    // another updater's transfer could reach it in place of the reply it
    // waits for.
    if (HoldDevice(hid, report) != 0) {
        return 1;
    }
    const int nVersion = hid.m_nVersion;
    pRun->nVersionBefore = nVersion;
    pRun->nDeviceType = hid.QueryDeviceType();
    if (pRun->nDeviceType != DEVICE_TYPE_SUCCESSOR && nVersion >= FW_VERSION_MIN_UPDATABLE &&
        nVersion < FW_VERSION_CURRENT) {
        // The same conversation goes on with the transfer.
        return RunDeviceDownload(hid, pRun->nDeviceType, report, pRun);
    }
    hid.UnlockDevice();
    pRun->nVersionAfter = nVersion;
    if (pRun->nDeviceType == DEVICE_TYPE_SUCCESSOR) {
        return Refuse(report, RUN_SUCCESSOR, L"Orvik3 device found\n");
    }
    if (nVersion == FW_VERSION_CURRENT) {
        const std::wstring strText = L"Orvik2 at latest version\n";
        report.OnVerdict({RUN_UP_TO_DATE, 0, strText, strText, true});
        return 0;
    }
    return Refuse(report, RUN_NOT_COMPATIBLE, L"Orvik2 Version not compatable\n");
}

void ResetCommandLineRun() {
    g_pOwnedCmdLineHid.reset();
    g_pCmdLineHid = nullptr;
    g_nDeviceType = 0;
    g_nOldVersion = 0;
}

int RunCommandLineCheck(const std::wstring* pstrDevice) {
    ConsolePrint(L"Downloading via command line\n");
    g_pOwnedCmdLineHid.reset(new (std::nothrow) CHID());
    g_pCmdLineHid = g_pOwnedCmdLineHid.get();
    if (!g_pCmdLineHid) {
        // No memory for a connection: nothing can be found or judged.
        return 1;
    }
    if (pstrDevice != nullptr) {
        const NAMED_DEVICE* pNamed = nullptr;
        const std::vector<NAMED_DEVICE> devices = ListNamedDevices();
        for (const NAMED_DEVICE& named : devices) {
            if (named.strName == *pstrDevice) {
                pNamed = &named;
                break;
            }
        }
        if (pNamed == nullptr) {
            // As typed, but on one line: the log holds one entry a line.
            const std::wstring strText =
                L"No Orvik2 device with serial " + ShownText(*pstrDevice) + L"\n";
            LogEvent(strText);
            ConsolePrint(strText);
            return 1;
        }
        g_pCmdLineHid->m_strWantedDevice = pNamed->device.strKey;
    }
    CConsoleRunReport report;
    DEVICE_RUN run;
    const int nStatus = RunDeviceCheck(*g_pCmdLineHid, report, &run);
    g_nDeviceType = run.nDeviceType;
    g_nOldVersion = run.nVersionBefore < 0 ? 0 : run.nVersionBefore;
    return nStatus;
}
