#include "cli/fleet_run.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/json_lines.h"
#include "cli/messages.h"
#include "cli/parallel_run.h"
#include "cli/update_log.h"
#include "device/chid.h"
#include "device/device_recorder.h"
#include "platform/diagnostics.h"

namespace {

// The console, shared by the runs of every device: the lines of one event
// together, each after the device's name, so that the runs' lines never run
// into one another. The log keeps its entries whole itself.
class CFleetOutput {
public:
    explicit CFleetOutput(bool bJson) : m_bJson(bJson) {}

    // The lines of one event, together.
    void Lines(const std::wstring& strName, std::initializer_list<const wchar_t*> texts) {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const wchar_t* pszText : texts) {
            PrintLine(strName, pszText);
        }
    }
    // A device's verdict: its line and its log entry together, so that the
    // verdicts stand in one order on the console and in the log. The log's
    // own lock is taken inside this one, never the other way round.
    void Verdict(const std::wstring& strName, const RUN_VERDICT& verdict) {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (verdict.bConsoleFirst) {
            PrintLine(strName, verdict.strConsole);
        }
        LogEvent(L"[" + strName + L"] " + verdict.strLog);
        if (!verdict.bConsoleFirst) {
            PrintLine(strName, verdict.strConsole);
        }
    }

private:
    // Under m_lock.
    void PrintLine(const std::wstring& strName, const std::wstring& strText) {
        if (!m_bJson) {
            ConsolePrint(L"[" + strName + L"] " + strText);
        }
    }

    // Guards the console's lines and keeps each verdict's line and log entry
    // together; m_bJson is fixed.
    std::mutex m_lock;
    const bool m_bJson;
};

// The report of one device's run: its events as lines of their own (no
// dots, which would interleave with the others'), and its verdict kept.
class CFleetReport : public CRunReport {
public:
    CFleetReport(CFleetOutput& output, const std::wstring& strName)
        : m_output(output), m_strName(strName) {}

    void OnDownloadStarting() override { m_output.Lines(m_strName, {L"Download starting\n"}); }
    void OnTenthSent() override {}
    void OnResetting() override {
        m_output.Lines(m_strName, {L"Device resetting...\n",
                                   L"Do NOT disconnect device until download complete!\n"});
    }
    void OnVerdict(const RUN_VERDICT& verdict) override {
        m_verdict = verdict;
        m_output.Verdict(m_strName, verdict);
    }

    RUN_VERDICT m_verdict{RUN_NO_DEVICE, 1, {}, {}, false};

private:
    CFleetOutput& m_output;
    const std::wstring m_strName;
};

// One device of the run: its connection, report and what the run learnt.
struct FLEET_MEMBER {
    FLEET_MEMBER(CFleetOutput& output, const NAMED_DEVICE& named)
        : strName(named.strName), nPosition(named.nNumber), report(output, named.strName) {
        hid.m_strWantedDevice = named.device.strKey;
    }
    std::wstring strName;
    std::size_t nPosition;
    CHID hid;
    CFleetReport report;
    DEVICE_RUN run;
};

std::wstring JsonLine(const FLEET_MEMBER& member) {
    return JsonDeviceLine({member.nPosition, member.strName, member.run.nDeviceType,
                           member.run.nVersionBefore, member.run.nVersionAfter,
                           RunResultName(member.report.m_verdict.nResult),
                           member.report.m_verdict.strConsole});
}

// A run that finds no device to take part: its text in the log and, as
// a message, on the console; with /json the summary and its reason.
int RefuseRun(bool bJson, const std::wstring& strText, RUN_REASON nReason) {
    LogEvent(strText);
    PrintMessage(strText);
    RecordVerdict(nullptr, RunResultName(RUN_NO_DEVICE), strText);
    if (bJson) {
        ConsolePrint(JsonRunSummary({}, 1, nReason));
    }
    return 1;
}

} // namespace

int RunFleetUpdate(bool bJson, const std::wstring* pstrDevice) {
    if (!bJson) {
        ConsolePrint(L"Downloading via command line\n");
    }
    const std::vector<NAMED_DEVICE> attached = ListNamedDevices();
    std::vector<const NAMED_DEVICE*> devices;
    if (pstrDevice != nullptr) {
        // Every device of that name takes part; JSON tells them apart by
        // their places.
        devices = DevicesNamed(attached, *pstrDevice);
        if (devices.empty()) {
            return RefuseRun(bJson,
                             L"No Orvik2 device with serial " + ShownArgument(*pstrDevice) + L"\n",
                             REASON_UNKNOWN_SERIAL);
        }
    } else {
        for (const NAMED_DEVICE& named : attached) {
            devices.push_back(&named);
        }
    }
    if (devices.empty()) {
        return RefuseRun(bJson, L"No Orvik2 device connected\n", REASON_NO_DEVICE);
    }

    CFleetOutput output(bJson);
    std::vector<std::unique_ptr<FLEET_MEMBER>> members;
    std::vector<std::function<void()>> tasks;
    for (const NAMED_DEVICE* pNamed : devices) {
        std::unique_ptr<FLEET_MEMBER> pMember(new (std::nothrow) FLEET_MEMBER(output, *pNamed));
        if (!pMember) {
            // No memory for its connection: it cannot be updated.
            return RefuseRun(bJson, L"No Orvik2 device connected\n", REASON_NO_DEVICE);
        }
        FLEET_MEMBER* p = pMember.get();
        tasks.push_back([p] {
            // Each line of this thread's diagnostics names its device.
            const CDiagnosticsLabel label(L"[" + p->strName + L"] ");
            RunDeviceCheck(p->hid, p->report, &p->run);
        });
        members.push_back(std::move(pMember));
    }
    RunAtOnce(tasks);

    std::vector<RUN_RESULT> results;
    for (const std::unique_ptr<FLEET_MEMBER>& pMember : members) {
        results.push_back(pMember->report.m_verdict.nResult);
    }
    // A successor is never updated and no Orvik2: it leaves the status alone.
    const RUN_COUNTS counts = CountRuns(results);
    const bool bAllCurrent =
        counts.nUpdated + counts.nUpToDate + counts.nSuccessors == counts.nDevices;
    const int nStatus = counts.nDevices > counts.nSuccessors && bAllCurrent ? 0 : 1;
    if (bJson) {
        for (const std::unique_ptr<FLEET_MEMBER>& pMember : members) {
            ConsolePrint(JsonLine(*pMember));
        }
        ConsolePrint(JsonRunSummary(counts, nStatus, ReasonOfRuns(results)));
    }
    return nStatus;
}
