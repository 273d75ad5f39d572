// The download half of one device's command-line run (device_run.h): the
// blocks, the wait for the device's return after its reset, the verdict.
#include <cstdint>
#include <string>

#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/interruption.h"
#include "cli/text_format.h"
#include "device/chid.h"
#include "device/open_transfers.h"
#include "gui/front_end_pauses.h"
#include "gui/version_text.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

namespace {

// Tenths of the image sent so far.
std::uint32_t TenthsSent(const CHID& hid) {
    if (hid.m_nImageSize == 0) {
        return 0;
    }
    return ((hid.m_nImageSize - hid.m_nBytesRemaining) * 10u) / hid.m_nImageSize;
}

// Sends every block; 0 once the transfer is complete, else the failing code.
int SendBlocks(CHID& hid, CRunReport& report) {
    std::uint32_t nDots = 0;
    for (std::uint32_t nBlock = 0;; ++nBlock) {
        const std::uint32_t nOffset = hid.m_nImageSize - hid.m_nBytesRemaining;
        int nResult = hid.DownloadNextBlock();
        if (nResult == DOWNLOAD_DONE) {
            Diagnose(L"transfer: " + std::to_wstring(nBlock + 1) +
                     L" blocks sent, the end of data accepted, RESET sent; a pause of " +
                     std::to_wstring(BLOCK_PERIOD_MS) + L" ms after each block but the last");
            return 0;
        }
        if (nResult != 0) {
            // The call that sends the last block sends the end of data too.
            const bool bLast = nOffset + hid.m_nBlockSize >= hid.m_nImageSize;
            Diagnose(L"transfer: block " + std::to_wstring(nBlock) + L" (offset " +
                     std::to_wstring(nOffset) +
                     (bLast ? L", the last, or the end of data after it" : L"") + L") failed: " +
                     FormatDecimal(nResult) +
                     (nResult == DOWNLOAD_BAD_REPLY ? L", a reply that is not DATA's"
                                                    : L", the device's code"));
            return nResult;
        }
        Clock().Pause(BLOCK_PERIOD_MS);
        // At most one dot per block: dots that fall behind are not made up.
        if (nDots < TenthsSent(hid)) {
            report.OnTenthSent();
            ++nDots;
        }
    }
}

enum RETURN_WAIT { RETURN_BACK, RETURN_NOT_BACK, RETURN_INTERRUPTED };

// Only the device that was updated counts as back: another Orvik2 that is
// attached too, perhaps already at the current version, is not taken for it.
// A stop requested before or during the wait ends it at its next poll.
RETURN_WAIT WaitForReturn(CHID& hid) {
    hid.m_strWantedInterface = hid.m_strInterfaceKey;
    hid.CloseDeviceHandles();
    // The conversation ended with RESET; the wait sends nothing.
    hid.UnlockDevice();
    RETURN_WAIT nWait = RETURN_NOT_BACK;
    if (OpenTransfers().StopRequested()) {
        nWait = RETURN_INTERRUPTED;
    } else {
        Diagnose(L"handles closed; a pause of " + std::to_wstring(RESET_PAUSE_MS) +
                 L" ms while the device restarts");
        Clock().Pause(RESET_PAUSE_MS);
    }
    int nAttempt = 0;
    for (; nAttempt < RETURN_POLLS && nWait == RETURN_NOT_BACK; ++nAttempt) {
        Clock().Pause(DEVICE_POLL_PERIOD_MS);
        if (OpenTransfers().StopRequested()) {
            nWait = RETURN_INTERRUPTED;
        } else if (hid.FindDevice() != 0) {
            nWait = RETURN_BACK;
        }
    }
    const std::wstring strLooks = std::to_wstring(nAttempt) + L" of " +
                                  std::to_wstring(RETURN_POLLS) + L" searches, each after " +
                                  std::to_wstring(DEVICE_POLL_PERIOD_MS) + L" ms";
    if (nWait == RETURN_BACK) {
        Diagnose(L"the device is back, at firmware " +
                 DiagnosticHex(static_cast<unsigned>(hid.m_nVersion)) + L", after " + strLooks);
    } else if (nWait == RETURN_NOT_BACK) {
        Diagnose(L"the device is not back after " + strLooks);
    } else {
        Diagnose(L"the wait for the device ended by a stop after " + strLooks);
    }
    hid.m_strWantedInterface.clear();
    return nWait;
}

int Conclude(CHID& hid, CRunReport& report, RUN_RESULT nResult, const std::wstring& strConsole,
             const std::wstring& strLog) {
    const int nStatus = nResult == RUN_UPDATED ? 0 : 1;
    ReportVerdict(hid, report, {nResult, nStatus, strConsole, strLog, false});
    return nStatus;
}

} // namespace

int RunDeviceDownload(CHID& hid, int nDeviceType, CRunReport& report, DEVICE_RUN* pRun) {
    pRun->nDeviceType = nDeviceType;
    pRun->nVersionBefore = hid.m_nVersion;
    // Held already when the check identified the device.
    if (HoldDevice(hid, report) != 0) {
        return 1;
    }
    report.OnDownloadStarting();

    int nResult = hid.StartDownload(nDeviceType);
    if (nResult == START_INTERRUPTED) {
        hid.UnlockDevice();
        pRun->nVersionAfter = pRun->nVersionBefore;
        return Conclude(hid, report, RUN_INTERRUPTED, INTERRUPTED_NOT_STARTED,
                        INTERRUPTED_NOT_STARTED);
    }
    Diagnose(nResult == 0 ? L"transfer open: an image of " + std::to_wstring(hid.m_nImageSize) +
                                L" bytes in blocks of " + std::to_wstring(hid.m_nBlockSize) +
                                L", the device's capacity " + std::to_wstring(hid.m_nCapacity)
                          : L"transfer not open: START gave " + FormatDecimal(nResult));
    if (nResult != 0) {
        hid.UnlockDevice();
        // Nothing was sent: the device runs what it ran.
        pRun->nVersionAfter = pRun->nVersionBefore;
        const std::wstring strText =
            L"Orvik2 download start failed: " + FormatDecimal(nResult) + L"\n";
        return Conclude(hid, report, RUN_START_FAILED, strText, strText);
    }

    nResult = SendBlocks(hid, report);
    if (nResult != 0) {
        hid.UnlockDevice();
        // Not reset: it still runs its old firmware.
        pRun->nVersionAfter = pRun->nVersionBefore;
        const std::wstring strText = L"Orvik2 download failure: " + FormatDecimal(nResult) + L"\n";
        return Conclude(hid, report, RUN_BLOCK_FAILED, strText, strText);
    }

    report.OnResetting();
    const RETURN_WAIT nWait = WaitForReturn(hid);
    if (nWait == RETURN_INTERRUPTED) {
        return Conclude(hid, report, RUN_INTERRUPTED, INTERRUPTED_RESTARTING,
                        INTERRUPTED_RESTARTING);
    }
    if (nWait == RETURN_NOT_BACK) {
        const std::wstring strText = L"Device re-enumeration failure after download\n";
        return Conclude(hid, report, RUN_NOT_BACK, strText, strText);
    }

    const int nVersion = hid.m_nVersion;
    pRun->nVersionAfter = nVersion;
    const std::wstring strVersions =
        FormatVersion(static_cast<std::uint16_t>(pRun->nVersionBefore)) + L" to " +
        FormatVersion(static_cast<std::uint16_t>(nVersion));
    Diagnose(L"verdict: back at " + DiagnosticHex(static_cast<unsigned>(nVersion)) +
             (nVersion == FW_VERSION_CURRENT
                  ? std::wstring(L", the built-in image's version")
                  : L", not the built-in image's " + DiagnosticHex(FW_VERSION_CURRENT)));
    if (nVersion == FW_VERSION_CURRENT) {
        return Conclude(hid, report, RUN_UPDATED, L"FW update successful\n",
                        std::wstring(ModelName(nDeviceType)) + L" firmware updated from " +
                            strVersions + L"\n");
    }
    return Conclude(hid, report, RUN_UPDATE_FAILED, L"FW update failed\n",
                    std::wstring(ModelName(nDeviceType)) + L" firmware update failed: " +
                        strVersions + L"\n");
}
