#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/fleet.h"
#include "cli/json_text.h"
#include "cli/parallel_run.h"
#include "cli/update_log.h"
#include "device/chid.h"

namespace {

// The console and the log, shared by the runs of every device: one whole
// line or one whole entry at a time, each after the device's name, so that
// the runs' texts never run into one another.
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
    void PrintLine(const std::wstring& strName, const std::wstring& strText) {
        if (!m_bJson) {
            ConsolePrint(L"[" + strName + L"] " + strText);
        }
    }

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
        : strName(named.strName), report(output, named.strName) {
        hid.m_strWantedDevice = named.device.strKey;
    }
    std::wstring strName;
    CHID hid;
    CFleetReport report;
    DEVICE_RUN run;
};

const wchar_t* ResultName(RUN_RESULT nResult) {
    switch (nResult) {
    case RUN_NO_DEVICE:
        return L"not_found";
    case RUN_BUSY:
    case RUN_LOCK_UNAVAILABLE:
        return L"busy";
    case RUN_SUCCESSOR:
        return L"successor";
    case RUN_UP_TO_DATE:
        return L"up_to_date";
    case RUN_NOT_COMPATIBLE:
        return L"not_compatible";
    case RUN_START_FAILED:
        return L"start_failed";
    case RUN_BLOCK_FAILED:
        return L"block_failed";
    case RUN_NOT_BACK:
        return L"not_back";
    case RUN_UPDATE_FAILED:
        return L"update_failed";
    case RUN_UPDATED:
        return L"updated";
    }
    return L"failed";
}

std::wstring JsonVersion(int nVersion) {
    return nVersion < 0 ? L"null" : JsonString(PlainVersion(nVersion));
}

std::wstring JsonLine(const FLEET_MEMBER& member) {
    std::wstring strMessage = member.report.m_verdict.strConsole;
    if (!strMessage.empty() && strMessage.back() == L'\n') {
        strMessage.pop_back();
    }
    return JsonObjectStart() + L"\"serial\": " + JsonString(member.strName) + L", \"model\": " +
           (member.run.nDeviceType == 0 ? L"null" : JsonString(ModelName(member.run.nDeviceType))) +
           L", \"version_before\": " + JsonVersion(member.run.nVersionBefore) +
           L", \"version_after\": " + JsonVersion(member.run.nVersionAfter) + L", \"result\": " +
           JsonString(ResultName(member.report.m_verdict.nResult)) + L", \"message\": " +
           JsonString(strMessage) + L"}\n";
}

struct FLEET_COUNTS {
    int nDevices = 0;
    int nUpdated = 0;
    int nUpToDate = 0;
    int nSuccessors = 0;
    int nNotCompatible = 0;
    int nFailed = 0;
};

std::wstring JsonSummary(const FLEET_COUNTS& counts, int nStatus) {
    return JsonObjectStart() + L"\"summary\": {\"devices\": " + std::to_wstring(counts.nDevices) +
           L", \"updated\": " + std::to_wstring(counts.nUpdated) + L", \"up_to_date\": " +
           std::to_wstring(counts.nUpToDate) + L", \"not_compatible\": " +
           std::to_wstring(counts.nNotCompatible) + L", \"successors\": " +
           std::to_wstring(counts.nSuccessors) + L", \"failed\": " +
           std::to_wstring(counts.nFailed) + L"}, \"status\": " + std::to_wstring(nStatus) + L"}\n";
}

// A run that finds no device to take part: its text in the log and, as
// text or as the summary, on the console.
int RefuseRun(bool bJson, const std::wstring& strText) {
    LogEvent(strText);
    ConsolePrint(bJson ? JsonSummary({}, 1) : strText);
    return 1;
}

} // namespace

int RunFleetUpdate(bool bJson, const std::wstring* pstrDevice) {
    if (!bJson) {
        ConsolePrint(L"Downloading via command line\n");
    }
    std::vector<NAMED_DEVICE> devices = ListNamedDevices();
    if (pstrDevice != nullptr) {
        std::erase_if(devices, [pstrDevice](const NAMED_DEVICE& named) {
            return named.strName != *pstrDevice;
        });
        if (devices.empty()) {
            return RefuseRun(bJson,
                             L"No Orvik2 device with serial " + ShownText(*pstrDevice) + L"\n");
        }
    }
    if (devices.empty()) {
        return RefuseRun(bJson, L"No Orvik2 device connected\n");
    }

    CFleetOutput output(bJson);
    std::vector<std::unique_ptr<FLEET_MEMBER>> members;
    std::vector<std::function<void()>> tasks;
    for (const NAMED_DEVICE& named : devices) {
        std::unique_ptr<FLEET_MEMBER> pMember(new (std::nothrow) FLEET_MEMBER(output, named));
        if (!pMember) {
            // No memory for its connection: it cannot be updated.
            return RefuseRun(bJson, L"No Orvik2 device connected\n");
        }
        FLEET_MEMBER* p = pMember.get();
        tasks.push_back([p] { RunDeviceCheck(p->hid, p->report, &p->run); });
        members.push_back(std::move(pMember));
    }
    RunAtOnce(tasks);

    FLEET_COUNTS counts;
    bool bAllCurrent = true;
    int nOrvik2 = 0;
    for (const std::unique_ptr<FLEET_MEMBER>& pMember : members) {
        ++counts.nDevices;
        switch (pMember->report.m_verdict.nResult) {
        case RUN_SUCCESSOR:
            ++counts.nSuccessors;
            continue; // never updated, and no Orvik2
        case RUN_UPDATED:
            ++counts.nUpdated;
            break;
        case RUN_UP_TO_DATE:
            ++counts.nUpToDate;
            break;
        case RUN_NOT_COMPATIBLE:
            ++counts.nNotCompatible;
            bAllCurrent = false;
            break;
        default:
            ++counts.nFailed;
            bAllCurrent = false;
            break;
        }
        ++nOrvik2;
    }
    const int nStatus = nOrvik2 > 0 && bAllCurrent ? 0 : 1;
    if (bJson) {
        for (const std::unique_ptr<FLEET_MEMBER>& pMember : members) {
            ConsolePrint(JsonLine(*pMember));
        }
        ConsolePrint(JsonSummary(counts, nStatus));
    }
    return nStatus;
}
