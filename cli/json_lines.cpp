#include "cli/json_lines.h"

#include "cli/device_names.h"
#include "cli/json_text.h"
#include "cli/messages.h"

namespace {

const wchar_t* ReasonName(RUN_REASON nReason) {
    switch (nReason) {
    case REASON_NONE:
        break;
    case REASON_NO_DEVICE:
        return L"no_device";
    case REASON_UNKNOWN_SERIAL:
        return L"unknown_serial";
    case REASON_AMBIGUOUS_SERIAL:
        return L"ambiguous_serial";
    case REASON_INTERRUPTED:
        return L"interrupted";
    case REASON_LOCK_UNAVAILABLE:
        return L"lock_unavailable";
    }
    return nullptr;
}

std::wstring JsonVersion(int nVersion) {
    return nVersion < 0 ? L"null" : JsonString(PlainVersion(nVersion));
}

} // namespace

std::wstring JsonDeviceLine(const JSON_DEVICE& device) {
    std::wstring strMessage = device.strMessage;
    if (!strMessage.empty() && strMessage.back() == L'\n') {
        strMessage.pop_back();
    }
    return JsonObjectStart() + L"\"position\": " +
           (device.nPosition == 0 ? L"null" : std::to_wstring(device.nPosition)) +
           L", \"serial\": " + JsonString(device.strName) + L", \"model\": " +
           (device.nDeviceType == 0 ? L"null" : JsonString(ModelName(device.nDeviceType))) +
           L", \"version_before\": " + JsonVersion(device.nVersionBefore) +
           L", \"version_after\": " + JsonVersion(device.nVersionAfter) + L", \"result\": " +
           JsonString(device.pszResult) + L", \"message\": " + JsonString(strMessage) + L"}\n";
}

std::wstring JsonSummaryLine(const std::vector<std::pair<const wchar_t*, int>>& counts, int nStatus,
                             RUN_REASON nReason) {
    std::wstring strLine = JsonObjectStart() + L"\"summary\": {";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        strLine += (i == 0 ? L"\"" : L", \"") + std::wstring(counts[i].first) + L"\": " +
                   std::to_wstring(counts[i].second);
    }
    const wchar_t* pszReason = ReasonName(nReason);
    strLine += L"}, \"status\": " + std::to_wstring(nStatus) + L", \"reason\": " +
               (pszReason == nullptr ? L"null" : JsonString(pszReason)) + L", \"notices\": [";
    const std::vector<std::wstring> notices = Notices();
    for (std::size_t i = 0; i < notices.size(); ++i) {
        strLine += (i == 0 ? L"" : L", ") + JsonString(notices[i]);
    }
    return strLine + L"]}\n";
}

const wchar_t* RunResultName(RUN_RESULT nResult) {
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
    case RUN_INTERRUPTED:
        return L"interrupted";
    }
    return L"failed";
}

RUN_COUNTS CountRuns(const std::vector<RUN_RESULT>& results) {
    RUN_COUNTS counts;
    for (RUN_RESULT nResult : results) {
        ++counts.nDevices;
        switch (nResult) {
        case RUN_SUCCESSOR:
            ++counts.nSuccessors;
            break;
        case RUN_UPDATED:
            ++counts.nUpdated;
            break;
        case RUN_UP_TO_DATE:
            ++counts.nUpToDate;
            break;
        case RUN_NOT_COMPATIBLE:
            ++counts.nNotCompatible;
            break;
        default:
            ++counts.nFailed;
            break;
        }
    }
    return counts;
}

RUN_REASON ReasonOfRuns(const std::vector<RUN_RESULT>& results) {
    // A stop asked of the whole run says more than one device's lock.
    for (RUN_RESULT nResult : results) {
        if (nResult == RUN_INTERRUPTED) {
            return REASON_INTERRUPTED;
        }
    }
    for (RUN_RESULT nResult : results) {
        if (nResult == RUN_LOCK_UNAVAILABLE) {
            return REASON_LOCK_UNAVAILABLE;
        }
    }
    return REASON_NONE;
}

std::wstring JsonRunSummary(const RUN_COUNTS& counts, int nStatus, RUN_REASON nReason) {
    return JsonSummaryLine({{L"devices", counts.nDevices},
                            {L"updated", counts.nUpdated},
                            {L"up_to_date", counts.nUpToDate},
                            {L"not_compatible", counts.nNotCompatible},
                            {L"successors", counts.nSuccessors},
                            {L"failed", counts.nFailed}},
                           nStatus, nReason);
}
