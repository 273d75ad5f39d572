#include <cstdint>
#include <string>

#include "cli/cmdline.h"
#include "cli/console_report.h"
#include "cli/device_names.h"
#include "cli/device_run.h"
#include "cli/text_format.h"
#include "device/chid.h"
#include "gui/front_end_pauses.h"
#include "gui/version_text.h"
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
    for (;;) {
        int nResult = hid.DownloadNextBlock();
        if (nResult == DOWNLOAD_DONE) {
            return 0;
        }
        if (nResult != 0) {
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

// Only the device that was updated counts as back: another Orvik2 that is
// attached too, perhaps already at the current version, is not taken for it.
bool WaitForReturn(CHID& hid) {
    hid.m_strWantedKey = hid.m_strDeviceKey;
    hid.CloseDeviceHandles();
    // The conversation ended with RESET; the wait sends nothing.
    hid.UnlockDevice();
    bool bBack = false;
    Clock().Pause(RESET_PAUSE_MS);
    for (int nAttempt = 0; nAttempt < RETURN_POLLS && !bBack; ++nAttempt) {
        Clock().Pause(DEVICE_POLL_PERIOD_MS);
        bBack = hid.FindDevice() != 0;
    }
    hid.m_strWantedKey.clear();
    return bBack;
}

int Conclude(CRunReport& report, RUN_RESULT nResult, const std::wstring& strConsole,
             const std::wstring& strLog) {
    const int nStatus = nResult == RUN_UPDATED ? 0 : 1;
    report.OnVerdict({nResult, nStatus, strConsole, strLog, false});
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
    if (nResult != 0) {
        hid.UnlockDevice();
        // Nothing was sent: the device runs what it ran.
        pRun->nVersionAfter = pRun->nVersionBefore;
        const std::wstring strText =
            L"Orvik2 download start failed: " + FormatDecimal(nResult) + L"\n";
        return Conclude(report, RUN_START_FAILED, strText, strText);
    }

    nResult = SendBlocks(hid, report);
    if (nResult != 0) {
        hid.UnlockDevice();
        // Not reset: it still runs its old firmware.
        pRun->nVersionAfter = pRun->nVersionBefore;
        const std::wstring strText = L"Orvik2 download failure: " + FormatDecimal(nResult) + L"\n";
        return Conclude(report, RUN_BLOCK_FAILED, strText, strText);
    }

    report.OnResetting();
    if (!WaitForReturn(hid)) {
        const std::wstring strText = L"Device re-enumeration failure after download\n";
        return Conclude(report, RUN_NOT_BACK, strText, strText);
    }

    const int nVersion = hid.m_nVersion;
    pRun->nVersionAfter = nVersion;
    const std::wstring strVersions =
        FormatVersion(static_cast<std::uint16_t>(pRun->nVersionBefore)) + L" to " +
        FormatVersion(static_cast<std::uint16_t>(nVersion));
    if (nVersion == FW_VERSION_CURRENT) {
        return Conclude(report, RUN_UPDATED, L"FW update successful\n",
                        std::wstring(ModelName(nDeviceType)) + L" firmware updated from " +
                            strVersions + L"\n");
    }
    return Conclude(report, RUN_UPDATE_FAILED, L"FW update failed\n",
                    std::wstring(ModelName(nDeviceType)) + L" firmware update failed: " +
                        strVersions + L"\n");
}

int RunCommandLineDownload() {
    CConsoleRunReport report;
    DEVICE_RUN run;
    const int nStatus = RunDeviceDownload(*g_pCmdLineHid, g_nDeviceType, report, &run);
    g_nOldVersion = run.nVersionBefore;
    return nStatus;
}
