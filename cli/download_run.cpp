#include <cstdint>
#include <string>

#include "cli/cmdline.h"
#include "cli/text_format.h"
#include "cli/update_log.h"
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
int SendBlocks(CHID& hid) {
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
            ConsolePrint(L".");
            ++nDots;
        }
    }
}

// The model name of the log entries.
const wchar_t* ModelName(int nDeviceType) {
    return nDeviceType == DEVICE_TYPE_A ? L"Orvik2-A" : L"Orvik2-B";
}

// Only the device that was updated counts as back: another Orvik2 that is
// attached too, perhaps already at the current version, is not taken for it.
bool WaitForReturn(CHID& hid) {
    hid.m_strWantedKey = hid.m_strDeviceKey;
    hid.CloseDeviceHandles();
    bool bBack = false;
    Clock().Pause(RESET_PAUSE_MS);
    for (int nAttempt = 0; nAttempt < RETURN_POLLS && !bBack; ++nAttempt) {
        Clock().Pause(DEVICE_POLL_PERIOD_MS);
        bBack = hid.FindDevice() != 0;
    }
    hid.m_strWantedKey.clear();
    return bBack;
}

} // namespace

int RunCommandLineDownload() {
    CHID& hid = *g_pCmdLineHid;
    g_nOldVersion = hid.m_nVersion;
    ConsolePrint(L"Download starting ");

    int nResult = hid.StartDownload(g_nDeviceType);
    if (nResult != 0) {
        std::wstring strText = L"Orvik2 download start failed: " + FormatDecimal(nResult) + L"\n";
        LogEvent(strText);
        ConsolePrint(strText);
        return 1;
    }

    nResult = SendBlocks(hid);
    if (nResult != 0) {
        std::wstring strText = L"Orvik2 download failure: " + FormatDecimal(nResult) + L"\n";
        LogEvent(strText);
        ConsolePrint(strText);
        return 1;
    }

    ConsolePrint(L"Device resetting... \n");
    ConsolePrint(L"Do NOT disconnect device until download complete!\n");
    if (!WaitForReturn(hid)) {
        LogEvent(L"Device re-enumeration failure after download\n");
        ConsolePrint(L"Device re-enumeration failure after download\n");
        return 1;
    }

    int nVersion = hid.m_nVersion;
    std::wstring strVersions = FormatVersion(g_nOldVersion) + L" to " + FormatVersion(nVersion);
    if (nVersion == FW_VERSION_CURRENT) {
        LogEvent(std::wstring(ModelName(g_nDeviceType)) + L" firmware updated from " + strVersions +
                 L"\n");
        ConsolePrint(L"FW update successful\n");
        return 0;
    }
    LogEvent(std::wstring(ModelName(g_nDeviceType)) + L" firmware update failed: " + strVersions +
             L"\n");
    ConsolePrint(L"FW update failed\n");
    return 1;
}
