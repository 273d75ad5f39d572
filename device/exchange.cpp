// The feature-report exchange and the device-type query.
#include <cstring>

#include "device/chid.h"
#include "device/device_recorder.h"
#include "device/exchange_pauses.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

namespace {

// What each command needs around its transfer: the device wants time to act
// on some requests before it has a reply, and the bytes a command clears show
// a missing reply as a wrong command byte.
struct EXCHANGE_TIMING {
    std::uint8_t byCommand;
    std::uint32_t nPauseBeforeMs;
    std::uint32_t nPauseAfterMs;
    bool bClearReportId;
    bool bClearCommand;
};

constexpr EXCHANGE_TIMING g_exchangeTimings[] = {
    {CMD_IDENTIFY, 0, IDENTIFY_REPLY_PAUSE_MS, true, true},
    {CMD_START, 0, START_REPLY_PAUSE_MS, false, true},
    {CMD_DATA, 0, 0, false, false},
    {CMD_RESET, RESET_REQUEST_PAUSE_MS, RESET_REPLY_PAUSE_MS, false, false},
};

// The end of data (DATA of length 0) clears its command byte: left as the
// request, a missing reply would read as "accepted" (status 0) and the
// device would be told to restart into an image it never confirmed.
constexpr EXCHANGE_TIMING g_endOfDataTiming = {CMD_DATA, 0, 0, false, true};

EXCHANGE_TIMING TimingFor(const std::uint8_t (&byReport)[FEATURE_REPORT_SIZE]) {
    const std::uint8_t byCommand = byReport[REPORT_CMD_BYTE];
    if (byCommand == CMD_DATA && byReport[REPORT_LENGTH_BYTE] == 0) {
        return g_endOfDataTiming;
    }
    for (const EXCHANGE_TIMING& timing : g_exchangeTimings) {
        if (timing.byCommand == byCommand) {
            return timing;
        }
    }
    return {byCommand, 0, 0, false, false};
}

} // namespace

std::wstring CommandName(std::uint8_t byCommand, std::uint8_t byLength) {
    switch (byCommand) {
    case CMD_IDENTIFY:
        return L"IDENTIFY";
    case CMD_START:
        return L"START";
    case CMD_DATA:
        return byLength == 0 ? L"end of data" : L"DATA";
    case CMD_RESET:
        return L"RESET";
    default:
        return L"command " + DiagnosticHex(byCommand, 2);
    }
}

void CHID::Exchange(std::uint8_t (&byReport)[FEATURE_REPORT_SIZE]) {
    const EXCHANGE_TIMING timing = TimingFor(byReport);
    CHidHost& hid = HidHost();
    CDeviceRecorder* pRecorder = DeviceRecorder();

    if (timing.nPauseBeforeMs != 0) {
        Clock().Pause(timing.nPauseBeforeMs);
    }
    // The call results do not decide: the reply bytes tell. A failure is
    // told as a diagnostic only.
    const std::uint8_t byCommand = byReport[REPORT_CMD_BYTE];
    const std::uint8_t byLength = byReport[REPORT_LENGTH_BYTE];
    RECORDED_EXCHANGE record;
    if (pRecorder != nullptr) {
        record.nSentMs = DiagnosticsMs();
        std::memcpy(record.bySent, byReport, FEATURE_REPORT_SIZE);
    }
    const bool bSetOk = hid.SetFeature(m_hDevice, byReport, FEATURE_REPORT_SIZE);
    if (!bSetOk) {
        Diagnose(CommandName(byCommand, byLength) + L": HidD_SetFeature: " + hid.LastErrorText());
    }
    if (timing.nPauseAfterMs != 0) {
        Clock().Pause(timing.nPauseAfterMs);
    }
    if (timing.bClearReportId) {
        byReport[REPORT_ID_BYTE] = 0;
    }
    if (timing.bClearCommand) {
        byReport[REPORT_CMD_BYTE] = 0;
    }
    const bool bGetOk = hid.GetFeature(m_hDevice, byReport, FEATURE_REPORT_SIZE);
    if (!bGetOk) {
        Diagnose(CommandName(byCommand, byLength) + L": HidD_GetFeature: " + hid.LastErrorText());
    }
    if (pRecorder != nullptr) {
        record.nReceivedMs = DiagnosticsMs();
        record.strDevice = SelectedDeviceKey();
        record.strCommand = CommandName(byCommand, byLength);
        record.bSetOk = bSetOk;
        std::memcpy(record.byReceived, byReport, FEATURE_REPORT_SIZE);
        record.bGetOk = bGetOk;
        pRecorder->OnExchange(record);
    }
}

int DeviceTypeFromIdentifyReply(const std::uint8_t (&byReply)[FEATURE_REPORT_SIZE],
                                int nProductId) {
    if (byReply[REPORT_CMD_BYTE] == CMD_IDENTIFY &&
        byReply[REPORT_GENERATION_BYTE] == IDENTIFY_SUCCESSOR_MARK) {
        return DEVICE_TYPE_SUCCESSOR;
    }
    // The reply tells only the generation; the variant is the matched product.
    return nProductId == PRODUCT_ID_A ? DEVICE_TYPE_A : DEVICE_TYPE_B;
}

int CHID::QueryDeviceType() {
    std::uint8_t byReport[FEATURE_REPORT_SIZE] = {};
    byReport[REPORT_CMD_BYTE] = CMD_IDENTIFY;
    Exchange(byReport);
    return DeviceTypeFromIdentifyReply(byReport, m_nMatchedProductId);
}
