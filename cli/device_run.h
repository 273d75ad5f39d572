// One device's command-line run, from its search to its verdict: the check
// (identify, version rule) and the download with the wait for the device's
// return. The same steps, pauses and verdicts whether one device is updated
// (/s) or every one at once (/all); what each run shows is its report's.
#pragma once

#include <string>

class CHID;

// How a run ended.
enum RUN_RESULT {
    RUN_NO_DEVICE,        // the connection found no update interface
    RUN_BUSY,             // another updater holds the device; nothing was sent
    RUN_LOCK_UNAVAILABLE, // the device could not be locked; nothing was sent
    RUN_SUCCESSOR,        // an Orvik3, never updated
    RUN_UP_TO_DATE,       // the current version already
    RUN_NOT_COMPATIBLE,   // a version that may not be updated
    RUN_START_FAILED,     // the transfer did not open
    RUN_BLOCK_FAILED,     // a block was refused; the device was not reset
    RUN_NOT_BACK,         // the device did not come back after its reset
    RUN_UPDATE_FAILED,    // it came back with another version than the current
    RUN_UPDATED,          // it came back with the current version
    RUN_INTERRUPTED,      // the run was stopped before the device had its turn
};

// The verdict that ends a run: the console's text, the log's entry (the
// same text unless the run says more there) and which of them comes first.
struct RUN_VERDICT {
    RUN_RESULT nResult;
    int nStatus; // 0 for the current version (already or now), else 1
    std::wstring strConsole;
    std::wstring strLog;
    bool bConsoleFirst;
};

// What a run learnt of its device.
struct DEVICE_RUN {
    int nDeviceType = 0;      // 0 until identified
    int nVersionBefore = -1;  // -1: not found
    int nVersionAfter = -1;   // what it runs at the end; -1: not known
    std::string strDeviceKey; // the device the search found (FAMILY_DEVICE::strKey)
};

// What a run shows as it goes.
class CRunReport {
public:
    virtual ~CRunReport() = default;
    // The transfer is about to open.
    virtual void OnDownloadStarting() = 0;
    // Another tenth of the image was sent (at most one call per block).
    virtual void OnTenthSent() = 0;
    // The whole image was taken and the device told to restart.
    virtual void OnResetting() = 0;
    // The run's one verdict, its last call.
    virtual void OnVerdict(const RUN_VERDICT& verdict) = 0;
};

// Shows the run's verdict through report, then hands it to the recording
// (/record) with the device hid selected; every verdict of a run goes this
// way.
void ReportVerdict(CHID& hid, CRunReport& report, const RUN_VERDICT& verdict);

// Takes the lock of the device hid selected for a conversation with it: 0
// when held; else the run's verdict (another updater has it, or it cannot
// be locked) is reported and its status returned.
int HoldDevice(CHID& hid, CRunReport& report);

// Searches with hid (FindDevice), identifies the device, applies the
// version rule and, for a version that may be updated, runs
// RunDeviceDownload. Returns the verdict's status.
int RunDeviceCheck(CHID& hid, CRunReport& report, DEVICE_RUN* pRun);

// Sends the image of nDeviceType to the device hid holds, waits for it to
// come back after its reset (only that device counts) and judges its new
// version. Returns the verdict's status.
int RunDeviceDownload(CHID& hid, int nDeviceType, CRunReport& report, DEVICE_RUN* pRun);
