#include "hosts/sim/sim_recording.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "device/report.h"
#include "hosts/sim/sim_file_name.h"
#include "hosts/sim/sim_json.h"
#include "platform/diagnostics.h"
#include "platform/utf8_text.h"

namespace {

constexpr std::int64_t U16_MAX = std::numeric_limits<std::uint16_t>::max();

std::wstring Wide(std::string_view str) {
    return WideFromUtf8(std::string(str));
}

std::optional<std::uint32_t> HexValue(char16_t ch) {
    if (ch >= u'0' && ch <= u'9') {
        return ch - u'0';
    }
    if (ch >= u'a' && ch <= u'f') {
        return ch - u'a' + 10;
    }
    if (ch >= u'A' && ch <= u'F') {
        return ch - u'A' + 10;
    }
    return std::nullopt;
}

// The members of one object of a line, read with what each must be; the
// first that is not makes the line's error.
class CMembers {
public:
    CMembers(const SIM_JSON& object, std::wstring strWhere, std::wstring* pstrError)
        : m_object(object), m_strWhere(std::move(strWhere)), m_pstrError(pstrError) {}

    const SIM_JSON* Get(std::u16string_view strName) const { return m_object.Member(strName); }

    bool Integer(std::u16string_view strName, std::int64_t nMin, std::int64_t nMax,
                 std::int64_t* pnValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue == nullptr || pValue->nKind != SIM_JSON_INTEGER || pValue->nInteger < nMin ||
            pValue->nInteger > nMax) {
            return Fail(strName, L"an integer from " + std::to_wstring(nMin) + L" to " +
                                     std::to_wstring(nMax));
        }
        *pnValue = pValue->nInteger;
        return true;
    }

    bool U16(std::u16string_view strName, std::uint16_t* pnValue) const {
        std::int64_t nValue = 0;
        if (!Integer(strName, 0, U16_MAX, &nValue)) {
            return false;
        }
        *pnValue = static_cast<std::uint16_t>(nValue);
        return true;
    }

    // A number up to 65535, or null (absent).
    bool NullableU16(std::u16string_view strName, std::optional<std::uint16_t>* pnValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue != nullptr && pValue->nKind == SIM_JSON_NULL) {
            pnValue->reset();
            return true;
        }
        std::uint16_t nValue = 0;
        if (!U16(strName, &nValue)) {
            return Fail(strName, L"an integer from 0 to 65535 or null");
        }
        *pnValue = nValue;
        return true;
    }

    bool Bool(std::u16string_view strName, bool* pbValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue == nullptr || pValue->nKind != SIM_JSON_BOOL) {
            return Fail(strName, L"true or false");
        }
        *pbValue = pValue->bValue;
        return true;
    }

    bool String(std::u16string_view strName, std::u16string* pstrValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue == nullptr || pValue->nKind != SIM_JSON_STRING) {
            return Fail(strName, L"a string");
        }
        *pstrValue = pValue->strValue;
        return true;
    }

    bool NullableString(std::u16string_view strName,
                        std::optional<std::u16string>* pstrValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue != nullptr && pValue->nKind == SIM_JSON_NULL) {
            pstrValue->reset();
            return true;
        }
        std::u16string strValue;
        if (!String(strName, &strValue)) {
            return Fail(strName, L"a string or null");
        }
        *pstrValue = std::move(strValue);
        return true;
    }

    // A host's name: each character, U+0000 to U+00FF, one byte of it.
    bool HostName(std::u16string_view strName, std::string* pstrValue) const {
        std::u16string strValue;
        if (!String(strName, &strValue)) {
            return false;
        }
        pstrValue->clear();
        for (const char16_t ch : strValue) {
            if (ch > 0xFF) {
                return Fail(strName, L"a host's name, its characters from U+0000 to U+00FF");
            }
            pstrValue->push_back(static_cast<char>(ch));
        }
        return true;
    }

    bool NullableHostName(std::u16string_view strName,
                          std::optional<std::string>* pstrValue) const {
        const SIM_JSON* pValue = Get(strName);
        if (pValue != nullptr && pValue->nKind == SIM_JSON_NULL) {
            pstrValue->reset();
            return true;
        }
        std::string strValue;
        if (!HostName(strName, &strValue)) {
            return false;
        }
        *pstrValue = std::move(strValue);
        return true;
    }

    // 40 bytes as 80 lower-case hex digits.
    bool Report(std::u16string_view strName, SIM_REPORT* pReport) const {
        const SIM_JSON* pValue = Get(strName);
        bool bOk = pValue != nullptr && pValue->nKind == SIM_JSON_STRING &&
                   pValue->strValue.size() == 2 * SIM_REPORT_SIZE;
        for (std::size_t i = 0; bOk && i < SIM_REPORT_SIZE; ++i) {
            const char16_t chHigh = pValue->strValue[2 * i];
            const char16_t chLow = pValue->strValue[2 * i + 1];
            const auto nHigh = HexValue(chHigh);
            const auto nLow = HexValue(chLow);
            bOk = nHigh && nLow && !(chHigh >= u'A' && chHigh <= u'F') &&
                  !(chLow >= u'A' && chLow <= u'F');
            if (bOk) {
                (*pReport)[i] = static_cast<std::uint8_t>(*nHigh * 16 + *nLow);
            }
        }
        return bOk || Fail(strName, L"a report of 80 lower-case hex digits");
    }

    bool Fail(std::u16string_view strName, const std::wstring& strWhat) const {
        *m_pstrError = m_strWhere + L"\"" + std::wstring(strName.begin(), strName.end()) +
                       L"\" is not " + strWhat;
        return false;
    }

private:
    const SIM_JSON& m_object;
    std::wstring m_strWhere;
    std::wstring* m_pstrError;
};

// "YYYY-MM-DDTHH:MM:SS".
bool ReadLocalTime(std::u16string_view str, LOCAL_TIME* pTime) {
    if (str.size() != 19 || str[4] != u'-' || str[7] != u'-' || str[10] != u'T' ||
        str[13] != u':' || str[16] != u':') {
        return false;
    }
    const auto Field = [str](std::size_t nAt, std::size_t nDigits, int nMin, int nMax, int* pn) {
        int nValue = 0;
        for (std::size_t i = nAt; i < nAt + nDigits; ++i) {
            if (str[i] < u'0' || str[i] > u'9') {
                return false;
            }
            nValue = nValue * 10 + (str[i] - u'0');
        }
        *pn = nValue;
        return nValue >= nMin && nValue <= nMax;
    };
    return Field(0, 4, 1, 9999, &pTime->nYear) && Field(5, 2, 1, 12, &pTime->nMonth) &&
           Field(8, 2, 1, 31, &pTime->nDay) && Field(11, 2, 0, 23, &pTime->nHour) &&
           Field(14, 2, 0, 59, &pTime->nMinute) && Field(17, 2, 0, 59, &pTime->nSecond);
}

class CRecordingReader {
public:
    CRecordingReader(SIM_RECORDING* pRecording, std::wstring* pstrError)
        : m_recording(*pRecording), m_pstrError(pstrError) {}

    bool Read(std::string_view strText) {
        std::size_t nLine = 0;
        bool bStarted = false;
        while (!strText.empty()) {
            ++nLine;
            const std::size_t nEnd = strText.find('\n');
            const std::string_view strLine = strText.substr(0, nEnd);
            strText.remove_prefix(nEnd == std::string_view::npos ? strText.size() : nEnd + 1);
            m_strWhere = L"line " + std::to_wstring(nLine) + L": ";
            if (strLine.size() > SIM_RECORDING_MAX_LINE) {
                return Fail(L"longer than " + std::to_wstring(SIM_RECORDING_MAX_LINE) + L" bytes");
            }
            SIM_JSON line;
            std::string strJsonError;
            if (!ParseSimJson(strLine, &line, &strJsonError)) {
                return Fail(L"not a line of JSON: " + Wide(strJsonError));
            }
            std::u16string strType;
            const CMembers members(line, m_strWhere, m_pstrError);
            if (line.nKind != SIM_JSON_OBJECT) {
                return Fail(L"not a JSON object");
            }
            if (!members.String(u"type", &strType)) {
                return false;
            }
            if (strType == u"start") {
                if (bStarted) {
                    break; // the next recording
                }
                bStarted = true;
                if (!ReadStart(members)) {
                    return false;
                }
            } else if (!bStarted) {
                return Fail(L"a recording begins with its start line");
            } else if (strType == u"walk") {
                if (!ReadWalk(members)) {
                    return false;
                }
            } else if (strType == u"exchange") {
                if (!ReadExchange(members, nLine)) {
                    return false;
                }
            }
            // Verdicts, the end and lines of later kinds say nothing a
            // replay plays.
        }
        if (!bStarted) {
            m_strWhere.clear();
            return Fail(L"no recording in it (no start line)");
        }
        return true;
    }

private:
    bool Fail(const std::wstring& strWhy) {
        *m_pstrError = m_strWhere + strWhy;
        return false;
    }

    bool ReadStart(const CMembers& members) {
        const SIM_JSON* pFormat = members.Get(u"format");
        if (pFormat == nullptr || pFormat->nKind != SIM_JSON_INTEGER) {
            return members.Fail(u"format", L"a format number");
        }
        const std::int64_t nFormat = pFormat->nInteger;
        if (nFormat != SIM_RECORDING_FORMAT) {
            return Fail(L"format " + std::to_wstring(nFormat) +
                        L" is not known here (this simulator reads format " +
                        std::to_wstring(SIM_RECORDING_FORMAT) + L")");
        }
        std::u16string strStarted;
        if (!members.String(u"started", &strStarted)) {
            return false;
        }
        if (!ReadLocalTime(strStarted, &m_recording.started)) {
            return members.Fail(u"started", L"a local time YYYY-MM-DDTHH:MM:SS");
        }
        const SIM_JSON* pImages = members.Get(u"images");
        if (pImages == nullptr || pImages->nKind != SIM_JSON_OBJECT) {
            return members.Fail(u"images", L"an object");
        }
        const CMembers images(*pImages, m_strWhere + L"\"images\": ", m_pstrError);
        for (const char* pszModel : {"Orvik2-A", "Orvik2-B"}) {
            const std::string strModel = pszModel;
            const std::u16string strName(strModel.begin(), strModel.end());
            std::optional<std::u16string> strDigest;
            if (images.Get(strName) != nullptr && !images.NullableString(strName, &strDigest)) {
                return false;
            }
            std::optional<std::string>& digest = m_recording.images[strModel];
            digest.reset();
            if (strDigest) {
                digest = Utf8FromWide(std::wstring(strDigest->begin(), strDigest->end()));
            }
        }
        return true;
    }

    std::optional<std::size_t> DeviceOf(const std::string& strKey) const {
        const auto it = m_devices.find(strKey);
        return it == m_devices.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

    bool ReadIdentity(const CMembers& members, SIM_RECORDED_IDENTITY* pIdentity) {
        std::optional<std::u16string> strShownSerial;
        if (!members.U16(u"vendor_id", &pIdentity->nVendorId) ||
            !members.U16(u"product_id", &pIdentity->nProductId) ||
            !members.U16(u"version", &pIdentity->nVersion) ||
            !members.NullableString(u"manufacturer", &pIdentity->strManufacturer) ||
            !members.NullableString(u"product", &pIdentity->strProduct) ||
            !members.NullableString(u"serial", &strShownSerial)) {
            return false;
        }
        pIdentity->strSerial.reset();
        if (strShownSerial) {
            std::u16string strSerial;
            if (!SerialFromShown(*strShownSerial, &strSerial)) {
                return members.Fail(u"serial", L"a serial in its shown form");
            }
            pIdentity->strSerial = std::move(strSerial);
        }
        return true;
    }

    bool ReadInterface(const SIM_JSON& value, std::size_t nPlace, SIM_RECORDED_INTERFACE* pIface,
                       SIM_RECORDED_IDENTITY* pIdentity, std::string* pstrDevice) {
        const std::wstring strWhere =
            m_strWhere + L"interface " + std::to_wstring(nPlace + 1) + L" of the walk: ";
        if (value.nKind != SIM_JSON_OBJECT) {
            *m_pstrError = strWhere + L"not a JSON object";
            return false;
        }
        const CMembers members(value, strWhere, m_pstrError);
        std::optional<std::uint16_t> caps[5];
        static constexpr std::u16string_view CAPS[5] = {
            u"usage_page", u"usage", u"input_report_length", u"output_report_length",
            u"feature_report_length"};
        for (std::size_t i = 0; i < 5; ++i) {
            if (!members.NullableU16(CAPS[i], &caps[i])) {
                return false;
            }
        }
        if (!members.HostName(u"device", pstrDevice)) {
            return false;
        }
        if (pstrDevice->empty()) {
            return members.Fail(u"device", L"the key of a device");
        }
        if (!members.HostName(u"interface_key", &pIface->strInterfaceKey) ||
            !members.HostName(u"device_key", &pIface->strDeviceKey) ||
            !ReadIdentity(members, pIdentity)) {
            return false;
        }
        pIface->bCaps = true;
        for (const auto& cap : caps) {
            pIface->bCaps = pIface->bCaps && cap.has_value();
        }
        if (pIface->bCaps) {
            pIface->nUsagePage = *caps[0];
            pIface->nUsage = *caps[1];
            pIface->nInputReportLength = *caps[2];
            pIface->nOutputReportLength = *caps[3];
            pIface->nFeatureReportLength = *caps[4];
        }
        return true;
    }

    bool ReadWalk(const CMembers& members) {
        std::optional<std::string> strBy;
        bool bSnapshot = false;
        if (!members.NullableHostName(u"by", &strBy) || !members.Bool(u"snapshot", &bSnapshot)) {
            return false;
        }
        const SIM_JSON* pInterfaces = members.Get(u"interfaces");
        if (pInterfaces == nullptr || pInterfaces->nKind != SIM_JSON_ARRAY) {
            return members.Fail(u"interfaces", L"an array");
        }
        std::set<std::size_t> newDevices;
        std::optional<SIM_RECORDED_IDENTITY> byIdentity;
        for (std::size_t i = 0; i < pInterfaces->items.size(); ++i) {
            SIM_RECORDED_INTERFACE iface;
            SIM_RECORDED_IDENTITY identity;
            std::string strDevice;
            if (!ReadInterface(pInterfaces->items[i], i, &iface, &identity, &strDevice)) {
                return false;
            }
            std::optional<std::size_t> nDevice = DeviceOf(strDevice);
            if (!nDevice) {
                nDevice = m_recording.devices.size();
                m_devices.emplace(strDevice, *nDevice);
                m_recording.devices.push_back({strDevice, identity, {}, {}});
                newDevices.insert(*nDevice);
            }
            // A device has the interfaces of its first appearance.
            iface.nDevice = *nDevice;
            if (newDevices.count(*nDevice) != 0 &&
                m_interfaces.emplace(*nDevice, iface.strInterfaceKey).second) {
                m_recording.interfaces.push_back(iface);
            }
            if (strBy && strDevice == *strBy && !byIdentity) {
                byIdentity = identity;
            }
        }
        // A search by a device's connection after its reset: what it saw of
        // the device.
        if (strBy) {
            if (const auto nBy = DeviceOf(*strBy)) {
                SIM_RECORDED_DEVICE& device = m_recording.devices[*nBy];
                if (!device.restarts.empty()) {
                    device.restarts.back().push_back(bSnapshot ? byIdentity : std::nullopt);
                }
            }
        }
        return true;
    }

    bool ReadExchange(const CMembers& members, std::size_t nLine) {
        std::string strDevice;
        // Required, but a replay names a command from its bytes alone.
        std::u16string strCommand;
        SIM_RECORDED_EXCHANGE exchange;
        exchange.nLine = nLine;
        if (!members.HostName(u"device", &strDevice) ||
            !members.Integer(u"exchange", 1, std::numeric_limits<std::int64_t>::max(),
                             &exchange.nNumber) ||
            !members.String(u"command", &strCommand) || !members.Report(u"sent", &exchange.sent) ||
            !members.Bool(u"set_ok", &exchange.bSetOk) ||
            !members.Report(u"received", &exchange.received) ||
            !members.Bool(u"get_ok", &exchange.bGetOk)) {
            return false;
        }
        const auto nDevice = DeviceOf(strDevice);
        if (!nDevice) {
            return Fail(L"an exchange of " + DiagnosticText(strDevice) +
                        L", a device no walk before it found");
        }
        SIM_RECORDED_DEVICE& device = m_recording.devices[*nDevice];
        if (exchange.nNumber != static_cast<std::int64_t>(device.exchanges.size()) + 1) {
            return Fail(L"exchange " + std::to_wstring(exchange.nNumber) + L" of " +
                        DiagnosticText(strDevice) + L" follows its exchange " +
                        std::to_wstring(device.exchanges.size()));
        }
        if (exchange.sent[REPORT_CMD_BYTE] == CMD_RESET) {
            device.restarts.emplace_back();
        }
        device.exchanges.push_back(std::move(exchange));
        return true;
    }

    SIM_RECORDING& m_recording;
    std::wstring* m_pstrError;
    std::wstring m_strWhere;
    // Each device's index by its key, and the interfaces taken, by device
    // and key: a file may name very many.
    std::map<std::string, std::size_t> m_devices;
    std::set<std::pair<std::size_t, std::string>> m_interfaces;
};

} // namespace

bool SerialFromShown(std::u16string_view strShown, std::u16string* pstrSerial) {
    pstrSerial->clear();
    for (std::size_t i = 0; i < strShown.size(); ++i) {
        if (strShown[i] != u'\\') {
            pstrSerial->push_back(strShown[i]);
            continue;
        }
        if (++i == strShown.size()) {
            return false;
        }
        const char16_t chEscape = strShown[i];
        if (chEscape == u'\\' || chEscape == u'#') {
            pstrSerial->push_back(chEscape);
            continue;
        }
        const std::size_t nDigits = chEscape == u'x' ? 2 : chEscape == u'u' ? 4 : 0;
        if (nDigits == 0 || strShown.size() - i - 1 < nDigits) {
            return false;
        }
        std::uint32_t nUnit = 0;
        for (std::size_t j = 0; j < nDigits; ++j) {
            const auto nDigit = HexValue(strShown[++i]);
            if (!nDigit) {
                return false;
            }
            nUnit = nUnit * 16 + *nDigit;
        }
        // "\uHHHH" is one UTF-16 unit: a pair's halves come one by one.
        pstrSerial->push_back(static_cast<char16_t>(nUnit));
    }
    return true;
}

bool ParseSimRecording(std::string_view strText, SIM_RECORDING* pRecording,
                       std::wstring* pstrError) {
    *pRecording = SIM_RECORDING{};
    pstrError->clear();
    return CRecordingReader(pRecording, pstrError).Read(strText);
}

bool ReadSimRecording(const std::wstring& strFile, SIM_RECORDING* pRecording,
                      std::wstring* pstrError) {
    std::ifstream file(SimFilePath(strFile), std::ios::binary);
    if (!file.is_open()) {
        *pstrError = L"cannot read the recording " + strFile;
        return false;
    }
    std::string strText;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        strText.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (strText.size() > SIM_RECORDING_MAX_BYTES) {
            *pstrError = L"the recording " + strFile + L" is larger than " +
                         std::to_wstring(SIM_RECORDING_MAX_BYTES) + L" bytes";
            return false;
        }
    }
    if (file.bad()) {
        *pstrError = L"cannot read the recording " + strFile;
        return false;
    }
    std::wstring strError;
    if (!ParseSimRecording(strText, pRecording, &strError)) {
        *pstrError = L"the recording " + strFile + L", " + strError;
        return false;
    }
    return true;
}
