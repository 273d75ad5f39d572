// The lines of /json: one object per device, then the summary, each in the
// layout of docs/orvik-update.schema.json.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/device_run.h"

// Why a run's status is what it is, when its device lines do not say: the
// summary's "reason", a closed set.
enum RUN_REASON {
    REASON_NONE,             // the device lines explain the status (null)
    REASON_NO_DEVICE,        // no Orvik2 or Orvik3 attached
    REASON_UNKNOWN_SERIAL,   // /device named no attached device
    REASON_AMBIGUOUS_SERIAL, // /device named several, and one was to be updated
    REASON_INTERRUPTED,      // the run was stopped before every device had its turn
    REASON_LOCK_UNAVAILABLE, // the lock that keeps updaters apart could not be had
};

// One device line.
struct JSON_DEVICE {
    std::size_t nPosition; // its place in the list at the run's start; 0: not listed then
    std::wstring strName;  // as /device takes it
    int nDeviceType;       // 0: not identified
    int nVersionBefore;    // -1: not known
    int nVersionAfter;     // -1: not known
    const wchar_t* pszResult;
    std::wstring strMessage; // the console's text (its line end is left out)
};

std::wstring JsonDeviceLine(const JSON_DEVICE& device);

// The summary: the counts in this order, the status, the reason and the
// notices that went to stderr so far (messages.h).
std::wstring JsonSummaryLine(const std::vector<std::pair<const wchar_t*, int>>& counts, int nStatus,
                             RUN_REASON nReason);

// The result of an update run as a device line names it.
const wchar_t* RunResultName(RUN_RESULT nResult);

// The update runs' counts (/s, /s /all) by result.
struct RUN_COUNTS {
    int nDevices = 0;
    int nUpdated = 0;
    int nUpToDate = 0;
    int nNotCompatible = 0;
    int nSuccessors = 0;
    int nFailed = 0;
};
RUN_COUNTS CountRuns(const std::vector<RUN_RESULT>& results);
// Why update runs with these results end as they do, when their device
// lines alone would not tell: a device whose lock could not be had.
RUN_REASON ReasonOfRuns(const std::vector<RUN_RESULT>& results);
// The summary of update runs.
std::wstring JsonRunSummary(const RUN_COUNTS& counts, int nStatus, RUN_REASON nReason);
