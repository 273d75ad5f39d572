#include "cli/device_run.h"

#include <string>

#include "cli/device_names.h"
#include "cli/json_lines.h"
#include "cli/version_rule.h"
#include "device/chid.h"
#include "device/device_recorder.h"
#include "firmware/orvik_defs.h"
#include "gui/dialog_text.h"
#include "platform/diagnostics.h"

namespace {

int Refuse(CHID& hid, CRunReport& report, RUN_RESULT nResult, const std::wstring& strText) {
    ReportVerdict(hid, report, {nResult, 1, strText, strText, false});
    return 1;
}

// What the verdict of the check rests on: the IDENTIFY reply and the
// version the search read.
void DiagnoseCheck(VERSION_RULE nRule, int nDeviceType, int nVersion) {
    if (nRule == RULE_SUCCESSOR) {
        Diagnose(L"verdict: IDENTIFY answered as an Orvik3, which is never updated");
        return;
    }
    const std::wstring strDevice =
        L"verdict: IDENTIFY answered as an Orvik2 (" + std::wstring(ModelName(nDeviceType)) +
        L", from its product ID) at firmware " + DiagnosticHex(static_cast<unsigned>(nVersion));
    if (nRule == RULE_UPDATE) {
        Diagnose(strDevice + L", within " + DiagnosticHex(FW_VERSION_MIN_UPDATABLE) + L".." +
                 DiagnosticHex(FW_VERSION_CURRENT - 1) + L": to be updated to " +
                 DiagnosticHex(FW_VERSION_CURRENT));
    } else if (nRule == RULE_CURRENT) {
        Diagnose(strDevice + L", the built-in image's version");
    } else {
        Diagnose(strDevice + L", outside " + DiagnosticHex(FW_VERSION_MIN_UPDATABLE) + L".." +
                 DiagnosticHex(FW_VERSION_CURRENT) + L": not compatible");
    }
}

} // namespace

void ReportVerdict(CHID& hid, CRunReport& report, const RUN_VERDICT& verdict) {
    report.OnVerdict(verdict);
    if (DeviceRecorder() == nullptr) {
        return;
    }
    const std::string strDevice = hid.SelectedDeviceKey();
    RecordVerdict(verdict.nResult == RUN_NO_DEVICE ? nullptr : &strDevice,
                  RunResultName(verdict.nResult), verdict.strConsole);
}

int HoldDevice(CHID& hid, CRunReport& report) {
    std::wstring strReason;
    switch (hid.LockDevice(&strReason)) {
    case DEVICE_LOCK_HELD:
        return 0;
    case DEVICE_LOCK_BUSY:
        return Refuse(hid, report, RUN_BUSY, L"Orvik2 device is busy: another update is running\n");
    default:
        // Not "busy": nothing else may be running, and an admin would look
        // for an updater that is not there.
        return Refuse(hid, report, RUN_LOCK_UNAVAILABLE,
                      FormatLockUnavailableText(ShownArgument(strReason)) + L"\n");
    }
}

int RunDeviceCheck(CHID& hid, CRunReport& report, DEVICE_RUN* pRun) {
    if (!hid.FindDevice()) {
        return Refuse(hid, report, RUN_NO_DEVICE, L"No Orvik2 device connected\n");
    }
    pRun->strDeviceKey = hid.SelectedDeviceKey();
    // As the enumeration tells it, also of a device that is not asked.
    const int nVersion = hid.m_nVersion;
    pRun->nVersionBefore = nVersion;
    // Taken before the first report: even an IDENTIFY in the middle of
    // another updater's transfer could reach it in place of the reply it
    // waits for.
    if (HoldDevice(hid, report) != 0) {
        return 1;
    }
    pRun->nDeviceType = hid.QueryDeviceType();
    const VERSION_RULE nRule = CommandLineRule(pRun->nDeviceType, nVersion);
    DiagnoseCheck(nRule, pRun->nDeviceType, nVersion);
    if (nRule == RULE_UPDATE) {
        // The same conversation goes on with the transfer.
        return RunDeviceDownload(hid, pRun->nDeviceType, report, pRun);
    }
    hid.UnlockDevice();
    pRun->nVersionAfter = nVersion;
    if (nRule == RULE_SUCCESSOR) {
        return Refuse(hid, report, RUN_SUCCESSOR, L"Orvik3 device found\n");
    }
    if (nRule == RULE_CURRENT) {
        const std::wstring strText = L"Orvik2 at latest version\n";
        ReportVerdict(hid, report, {RUN_UP_TO_DATE, 0, strText, strText, true});
        return 0;
    }
    return Refuse(hid, report, RUN_NOT_COMPATIBLE, L"Orvik2 Version not compatable\n");
}
