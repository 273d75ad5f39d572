#include "cli/silent_run.h"

#include <memory>
#include <new>
#include <vector>

#include "cli/console.h"
#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/json_lines.h"
#include "cli/messages.h"
#include "cli/update_log.h"
#include "device/chid.h"
#include "device/device_recorder.h"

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

// The run's texts on the console as they come (progress dots included) and
// its verdict in the log.
class CConsoleRunReport : public CRunReport {
public:
    void OnDownloadStarting() override { ConsolePrint(L"Download starting "); }
    void OnTenthSent() override { ConsolePrint(L"."); }
    void OnResetting() override {
        ConsolePrint(L"Device resetting... \n");
        ConsolePrint(L"Do NOT disconnect device until download complete!\n");
    }
    void OnVerdict(const RUN_VERDICT& verdict) override {
        if (verdict.bConsoleFirst) {
            ConsolePrint(verdict.strConsole);
            LogEvent(verdict.strLog);
        } else {
            LogEvent(verdict.strLog);
            ConsolePrint(verdict.strConsole);
        }
    }
};

// With /json the run shows nothing as it goes: its verdict is logged and
// kept for its device line.
class CJsonRunReport : public CRunReport {
public:
    void OnDownloadStarting() override {}
    void OnTenthSent() override {}
    void OnResetting() override {}
    void OnVerdict(const RUN_VERDICT& verdict) override {
        m_verdict = verdict;
        LogEvent(verdict.strLog);
    }

    RUN_VERDICT m_verdict{RUN_NO_DEVICE, 1, {}, {}, false};
};

// A /device name that picks no device, or several: logged, then shown; with
// /json the summary says why.
int RefuseName(bool bJson, const std::wstring& strText, RUN_REASON nReason) {
    LogEvent(strText);
    PrintMessage(strText);
    // No device was picked: none is named.
    RecordVerdict(nullptr, RunResultName(RUN_NO_DEVICE), strText);
    if (nReason == REASON_AMBIGUOUS_SERIAL) {
        PrintNotice(L"name one by its place (#N, see /list), or use /all\n");
    }
    if (bJson) {
        ConsolePrint(JsonRunSummary({}, 1, nReason));
    }
    return 1;
}

// The /json lines of one device's run: its line, unless no device was
// found (the summary says so), then the summary.
void PrintJsonRun(const std::vector<NAMED_DEVICE>& devices, const DEVICE_RUN& run,
                  const RUN_VERDICT& verdict, int nStatus) {
    if (verdict.nResult == RUN_NO_DEVICE) {
        PrintMessage(verdict.strConsole);
        ConsolePrint(JsonRunSummary({}, nStatus, REASON_NO_DEVICE));
        return;
    }
    // The device the search found, by its place at the start; a device
    // attached since has none, and is named as a listing names it now.
    JSON_DEVICE line{0,
                     L"",
                     run.nDeviceType,
                     run.nVersionBefore,
                     run.nVersionAfter,
                     RunResultName(verdict.nResult),
                     verdict.strConsole};
    const auto Find = [&line, &run](const std::vector<NAMED_DEVICE>& listed, bool bPlace) {
        for (const NAMED_DEVICE& named : listed) {
            if (named.device.strKey == run.strDeviceKey) {
                line.nPosition = bPlace ? named.nNumber : 0;
                line.strName = named.strName;
                return true;
            }
        }
        return false;
    };
    if (!Find(devices, true)) {
        Find(ListNamedDevices(), false);
    }
    ConsolePrint(JsonDeviceLine(line));
    ConsolePrint(
        JsonRunSummary(CountRuns({verdict.nResult}), nStatus, ReasonOfRuns({verdict.nResult})));
}

} // namespace

void ResetCommandLineRun() {
    g_pOwnedCmdLineHid.reset();
    g_pCmdLineHid = nullptr;
    g_nDeviceType = 0;
    g_nOldVersion = 0;
}

int RunCommandLineCheck(const std::wstring* pstrDevice, bool bJson) {
    if (!bJson) {
        ConsolePrint(L"Downloading via command line\n");
    }
    g_pOwnedCmdLineHid.reset(new (std::nothrow) CHID());
    g_pCmdLineHid = g_pOwnedCmdLineHid.get();
    if (!g_pCmdLineHid) {
        // No memory for a connection: nothing can be found or judged.
        return 1;
    }
    // The places of the devices, as /list gives them, taken once at the start.
    const std::vector<NAMED_DEVICE> devices = ListNamedDevices();
    if (pstrDevice != nullptr) {
        const std::vector<const NAMED_DEVICE*> named = DevicesNamed(devices, *pstrDevice);
        // As typed, but on one line: the log holds one entry a line.
        const std::wstring strTyped = ShownArgument(*pstrDevice);
        if (named.empty()) {
            return RefuseName(bJson, L"No Orvik2 device with serial " + strTyped + L"\n",
                              REASON_UNKNOWN_SERIAL);
        }
        // Which of them was meant cannot be known: none is updated.
        if (named.size() > 1) {
            return RefuseName(bJson, L"More than one Orvik2 device with serial " + strTyped + L"\n",
                              REASON_AMBIGUOUS_SERIAL);
        }
        g_pCmdLineHid->m_strWantedDevice = named.front()->device.strKey;
    } else if (devices.size() > 1) {
        PrintNotice(L"several Orvik2 devices attached; updating #1 (" + devices.front().strName +
                    L"); choose one with /device, or all with /all\n");
    }
    CConsoleRunReport consoleReport;
    CJsonRunReport jsonReport;
    CRunReport& report = bJson ? static_cast<CRunReport&>(jsonReport) : consoleReport;
    DEVICE_RUN run;
    const int nStatus = RunDeviceCheck(*g_pCmdLineHid, report, &run);
    g_nDeviceType = run.nDeviceType;
    g_nOldVersion = run.nVersionBefore < 0 ? 0 : run.nVersionBefore;
    if (bJson) {
        PrintJsonRun(devices, run, jsonReport.m_verdict, nStatus);
    }
    return nStatus;
}

int RunCommandLineDownload() {
    CConsoleRunReport report;
    DEVICE_RUN run;
    const int nStatus = RunDeviceDownload(*g_pCmdLineHid, g_nDeviceType, report, &run);
    g_nOldVersion = run.nVersionBefore;
    return nStatus;
}
