#include "cli/record_lines.h"

#include "cli/device_names.h"
#include "cli/json_text.h"
#include "cli/program_version.h"
#include "firmware/image_digest.h"
#include "firmware/orvik_defs.h"
#include "platform/hex_text.h"
#include "platform/host.h"

namespace {

// A host's name, each byte one character up to U+00FF.
std::wstring HostName(const std::string& strBytes) {
    std::wstring strText;
    for (const char c : strBytes) {
        strText += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    return JsonString(strText);
}

std::wstring OptionalName(const std::optional<std::string>& strName) {
    return strName ? HostName(*strName) : L"null";
}

std::wstring OptionalText(const std::optional<std::wstring>& strText) {
    return strText ? JsonString(*strText) : L"null";
}

std::wstring Bool(bool bValue) {
    return bValue ? L"true" : L"false";
}

std::wstring Number(std::uint64_t nValue) {
    return std::to_wstring(nValue);
}

// A report as 80 lower-case hex digits, byte 0 first.
std::wstring ReportHex(const std::uint8_t (&byReport)[FEATURE_REPORT_SIZE]) {
    return HostName(LowerHex(byReport, FEATURE_REPORT_SIZE));
}

std::wstring DigestOf(int nDeviceType) {
    const std::string strDigest = BuiltInImageDigest(nDeviceType);
    return strDigest.empty() ? L"null" : HostName(strDigest);
}

// The opening of every line: its type and time.
std::wstring LineStart(const wchar_t* pszType, std::uint64_t nMs) {
    return std::wstring(L"{\"type\": \"") + pszType + L"\", \"t\": " + Number(nMs);
}

std::wstring InterfaceObject(const RECORDED_INTERFACE& record) {
    const auto Cap = [&record](std::uint16_t HID_CAPS::*pField) {
        return record.caps ? Number((*record.caps).*pField) : std::wstring(L"null");
    };
    return L"{\"index\": " + Number(record.nIndex) + L", \"device\": " +
           HostName(record.strDevice) + L", \"interface_key\": " +
           HostName(record.strInterfaceKey) + L", \"device_key\": " +
           HostName(record.strPhysicalKey) + L", \"vendor_id\": " +
           Number(record.attributes.VendorID) + L", \"product_id\": " +
           Number(record.attributes.ProductID) + L", \"version\": " +
           Number(record.attributes.VersionNumber) + L", \"usage_page\": " +
           Cap(&HID_CAPS::UsagePage) + L", \"usage\": " + Cap(&HID_CAPS::Usage) +
           L", \"input_report_length\": " + Cap(&HID_CAPS::InputReportByteLength) +
           L", \"output_report_length\": " + Cap(&HID_CAPS::OutputReportByteLength) +
           L", \"feature_report_length\": " + Cap(&HID_CAPS::FeatureReportByteLength) +
           L", \"manufacturer\": " + OptionalText(record.strManufacturer) + L", \"product\": " +
           OptionalText(record.strProduct) + L", \"serial\": " +
           (record.strSerial ? JsonString(ShownSerial(*record.strSerial)) : L"null") + L"}";
}

} // namespace

std::wstring RecordStartLine(std::uint64_t nMs, const std::wstring& strStarted,
                             const std::vector<std::wstring>& arguments) {
    std::wstring strArguments;
    for (const std::wstring& strArgument : arguments) {
        strArguments += (strArguments.empty() ? L"" : L", ") + JsonString(strArgument);
    }
    return LineStart(L"start", nMs) + L", \"format\": " + Number(RECORDING_FORMAT) +
           L", \"program\": \"orvik-update\", \"version\": " + JsonString(PROGRAM_VERSION) +
           L", \"system\": " + JsonString(PROGRAM_SYSTEM) + L", \"hid\": " +
           HostName(HidHost().Name()) + L", \"started\": " + JsonString(strStarted) +
           L", \"arguments\": [" + strArguments + L"], \"images\": {\"Orvik2-A\": " +
           DigestOf(DEVICE_TYPE_A) + L", \"Orvik2-B\": " + DigestOf(DEVICE_TYPE_B) + L"}}";
}

std::wstring RecordWalkLine(const RECORDED_WALK& walk, unsigned long nWalk) {
    std::wstring strInterfaces;
    for (const RECORDED_INTERFACE& record : walk.interfaces) {
        strInterfaces += (strInterfaces.empty() ? L"" : L", ") + InterfaceObject(record);
    }
    return LineStart(L"walk", walk.nStartMs) + L", \"walk\": " + Number(nWalk) +
           L", \"purpose\": " + (walk.bListing ? L"\"listing\"" : L"\"search\"") + L", \"by\": " +
           OptionalName(walk.strBy) + L", \"snapshot\": " + Bool(walk.bSnapshot) +
           L", \"looked_at\": " + Number(walk.nLookedAt) + L", \"selected\": " +
           (walk.nSelected ? Number(*walk.nSelected) : L"null") + L", \"interfaces\": [" +
           strInterfaces + L"]}";
}

std::wstring RecordExchangeLine(const RECORDED_EXCHANGE& exchange, unsigned long nExchange) {
    return LineStart(L"exchange", exchange.nSentMs) + L", \"device\": " +
           HostName(exchange.strDevice) + L", \"exchange\": " + Number(nExchange) +
           L", \"command\": " + JsonString(exchange.strCommand) + L", \"sent\": " +
           ReportHex(exchange.bySent) + L", \"set_ok\": " + Bool(exchange.bSetOk) +
           L", \"t_received\": " + Number(exchange.nReceivedMs) + L", \"received\": " +
           ReportHex(exchange.byReceived) + L", \"get_ok\": " + Bool(exchange.bGetOk) + L"}";
}

std::wstring RecordVerdictLine(std::uint64_t nMs, const std::string* pstrDevice,
                               const wchar_t* pszResult, const std::wstring& strMessage) {
    std::size_t nEnd = strMessage.size();
    while (nEnd > 0 && (strMessage[nEnd - 1] == L'\n' || strMessage[nEnd - 1] == L'\r')) {
        --nEnd;
    }
    return LineStart(L"verdict", nMs) + L", \"device\": " +
           (pstrDevice != nullptr ? HostName(*pstrDevice) : L"null") + L", \"result\": " +
           (pszResult != nullptr ? JsonString(pszResult) : L"null") + L", \"message\": " +
           JsonString(strMessage.substr(0, nEnd)) + L"}";
}

std::wstring RecordEndLine(std::uint64_t nMs, int nStatus) {
    return LineStart(L"end", nMs) + L", \"status\": " + std::to_wstring(nStatus) + L"}";
}
