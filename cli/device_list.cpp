#include "cli/device_list.h"

#include <string>

#include "cli/console.h"
#include "cli/device_names.h"
#include "cli/json_lines.h"
#include "cli/messages.h"
#include "cli/version_rule.h"
#include "device/chid.h"
#include "device/device_recorder.h"
#include "gui/dialog_text.h"

namespace {

// What an update would do, and how /json names it, by the rule.
constexpr const wchar_t* LIST_TEXTS[RULE_COUNT] = {
    L"ready to update", L"up to date", L"Version not compatable", L"successor: never updated"};
constexpr const wchar_t* LIST_RESULTS[RULE_COUNT] = {L"ready_to_update", L"up_to_date",
                                                     L"not_compatible", L"successor"};

} // namespace

int RunDeviceList(bool bJson) {
    int nCounts[RULE_COUNT] = {};
    int nListed = 0;
    bool bLockUnavailable = false;
    for (const NAMED_DEVICE& named : ListNamedDevices()) {
        // Its own connection, on its own device: the interface a search of
        // that device selects is the one asked.
        CHID hid;
        hid.m_strWantedDevice = named.device.strKey;
        if (!hid.FindDevice()) {
            continue; // gone since it was listed
        }
        ++nListed;
        const int nVersion = hid.m_nVersion;
        // Asked only while held: its IDENTIFY could take the place of
        // another updater's reply.
        std::wstring strReason;
        const int nLock = hid.LockDevice(&strReason);
        if (nLock != DEVICE_LOCK_HELD) {
            // Listed from what the enumeration told; nothing is sent.
            const std::wstring strState = nLock == DEVICE_LOCK_BUSY
                                              ? L"busy: another update is running"
                                              : FormatLockUnavailableText(ShownArgument(strReason));
            bLockUnavailable = bLockUnavailable || nLock != DEVICE_LOCK_BUSY;
            RecordVerdict(&named.device.strKey, L"busy", strState);
            if (bJson) {
                ConsolePrint(JsonDeviceLine(
                    {named.nNumber, named.strName, 0, nVersion, -1, L"busy", strState}));
            } else {
                ConsolePrint(std::to_wstring(named.nNumber) + L"  -  " + PlainVersion(nVersion) +
                             L"  " + named.strName + L"  " + strState + L"\n");
            }
            continue;
        }
        const int nDeviceType = hid.QueryDeviceType();
        hid.UnlockDevice();
        const VERSION_RULE nRule = CommandLineRule(nDeviceType, nVersion);
        ++nCounts[nRule];
        RecordVerdict(&named.device.strKey, LIST_RESULTS[nRule], LIST_TEXTS[nRule]);
        if (bJson) {
            ConsolePrint(JsonDeviceLine({named.nNumber, named.strName, nDeviceType, nVersion, -1,
                                         LIST_RESULTS[nRule], LIST_TEXTS[nRule]}));
        } else {
            ConsolePrint(std::to_wstring(named.nNumber) + L"  " + ModelName(nDeviceType) + L"  " +
                         PlainVersion(nVersion) + L"  " + named.strName + L"  " +
                         LIST_TEXTS[nRule] + L"\n");
        }
    }
    // A device that cannot be locked was not asked: the list is not whole.
    const int nStatus = nListed > 0 && !bLockUnavailable ? 0 : 1;
    if (nListed == 0) {
        PrintMessage(L"No Orvik2 device connected\n");
        RecordVerdict(nullptr, L"not_found", L"No Orvik2 device connected");
    }
    if (bJson) {
        ConsolePrint(JsonSummaryLine({{L"devices", nListed},
                                      {L"ready_to_update", nCounts[RULE_UPDATE]},
                                      {L"up_to_date", nCounts[RULE_CURRENT]},
                                      {L"not_compatible", nCounts[RULE_NOT_COMPATIBLE]},
                                      {L"successors", nCounts[RULE_SUCCESSOR]}},
                                     nStatus,
                                     nListed == 0       ? REASON_NO_DEVICE
                                     : bLockUnavailable ? REASON_LOCK_UNAVAILABLE
                                                        : REASON_NONE));
    }
    return nStatus;
}
