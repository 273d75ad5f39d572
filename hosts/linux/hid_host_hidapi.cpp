#include "hosts/linux/hid_host_hidapi.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include <unistd.h>

#include <hidapi/hidapi.h>

#include "firmware/orvik_defs.h"
#include "platform/utf16_text.h"

#include "hosts/linux/hid_report_lengths.h"
#include "hosts/linux/hidraw_location.h"
#include "hosts/linux/package_name.h"

// An open interface: the hidapi device and what was enumerated for its
// path (hidapi 0.13 cannot tell the attributes of an open device).
struct CHidapiHost::OPEN_DEVICE {
    hid_device* pDevice = nullptr;
    HIDAPI_INTERFACE info;
};

namespace {

// The detail record handed to the core: a fixed header, the path with its
// terminating zero, then the serial as UTF-16LE code units and a zero unit.
// The core treats it as opaque bytes.
struct DETAIL_HEADER {
    std::uint16_t nVendorId;
    std::uint16_t nProductId;
    std::uint16_t nRelease;
    std::uint16_t nUsagePage;
    std::uint16_t nUsage;
};

// The UTF-16 code units of a hidapi string, which may be null.
std::u16string Utf16Of(const wchar_t* pszText, std::size_t nMaxUnits) {
    return pszText != nullptr ? Utf16FromWide(pszText, nMaxUnits) : std::u16string();
}

std::size_t SerialBytes(const HIDAPI_INTERFACE& info) {
    return 2 * (info.strSerial.size() + 1);
}

// hidapi keeps one error text for the whole process, freed and replaced by
// hid_init, hid_exit, hid_enumerate and hid_open_path, and by a device's
// first string read (it reads the device's sysfs entry as an enumeration
// does): those calls, and the reading of that text, go one at a time,
// whichever host or thread makes them. Feature reports keep their errors
// per device and go on at once.
std::mutex g_hidapiGlobalLock;

} // namespace

std::string RefusedNodeText(const char* pszPath, std::uint16_t nVendorId, std::uint16_t nProductId,
                            int nError, const char* pszPackage) {
    const bool bFamily =
        nVendorId == DEVICE_VENDOR_ID && (nProductId == PRODUCT_ID_A || nProductId == PRODUCT_ID_B);
    if (!bFamily || (nError != EACCES && nError != EPERM)) {
        return {};
    }
    const std::string strHead = std::string("orvik-update: cannot open ") + pszPath +
                                ", an Orvik2 device: " + std::strerror(nError) + "\n";
    if (pszPackage != nullptr) {
        // The package installed the rule: what is left is the user's side.
        return strHead + "  The udev rule of the package " + pszPackage +
               " lets the user logged in at the seat\n"
               "  open it (log in again if your session began before the install); over\n"
               "  SSH, give the node to a group you are in. See PERMISSIONS in\n"
               "  \"man orvik-update\".\n";
    }
    return strHead +
           "  The udev rule 70-orvik-update.rules (installed by cmake --install) lets the\n"
           "  user at the seat open it; or give the node to a group you are in with a rule\n"
           "  of your own (GROUP=\"plugdev\", MODE=\"0660\"). See \"Permissions\" in the\n"
           "  Linux host's README (hosts/linux/README.md).\n";
}

void StoreUtf16Le(const wchar_t* pszText, std::uint8_t* pBuffer, std::uint32_t nLength) {
    StoreHidString(Utf16Of(pszText, nLength / 2), pBuffer, nLength);
}

CHidapiHost::CHidapiHost(std::function<void(const std::string&)> onRefusedNode)
    : m_onRefusedNode(std::move(onRefusedNode)) {
    if (!m_onRefusedNode) {
        m_onRefusedNode = [](const std::string& strText) {
            std::fputs(strText.c_str(), stderr);
            std::fflush(stderr);
        };
    }
    const std::lock_guard<std::mutex> global(g_hidapiGlobalLock);
    hid_init();
}

CHidapiHost::~CHidapiHost() {
    for (auto& [hDevice, pOpen] : m_devices) {
        hid_close(pOpen->pDevice);
    }
    m_devices.clear();
    const std::lock_guard<std::mutex> global(g_hidapiGlobalLock);
    hid_exit();
}

std::vector<HIDAPI_INTERFACE> CollectInterfaces(const hid_device_info* pList) {
    std::vector<HIDAPI_INTERFACE> interfaces;
    std::unordered_set<std::string> seenPaths;
    for (const hid_device_info* p = pList; p != nullptr; p = p->next) {
        if (p->path == nullptr || *p->path == 0) {
            continue;
        }
        // hidapi lists a path once per collection it finds, nested ones
        // included; the first entry is the top-level collection, which is
        // the one that names the interface.
        if (!seenPaths.insert(p->path).second) {
            continue;
        }
        HIDAPI_INTERFACE info;
        info.strPath = p->path;
        info.nVendorId = p->vendor_id;
        info.nProductId = p->product_id;
        info.nRelease = p->release_number;
        info.nUsagePage = p->usage_page;
        info.nUsage = p->usage;
        info.strSerial = Utf16Of(p->serial_number, HIDAPI_SERIAL_MAX_UNITS);
        interfaces.push_back(std::move(info));
    }
    return interfaces;
}

HID_SET CHidapiHost::OpenSet() {
    std::vector<HIDAPI_INTERFACE> interfaces;
    {
        const std::lock_guard<std::mutex> global(g_hidapiGlobalLock);
        hid_device_info* pList = hid_enumerate(0, 0);
        interfaces = CollectInterfaces(pList);
        hid_free_enumeration(pList);
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    const HID_SET hSet = m_nNextSet++;
    m_sets.emplace(hSet, std::move(interfaces));
    return hSet;
}

void CHidapiHost::CloseSet(HID_SET hSet) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_sets.erase(hSet);
}

const std::vector<HIDAPI_INTERFACE>* CHidapiHost::FindSet(HID_SET hSet) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_sets.find(hSet);
    return it == m_sets.end() ? nullptr : &it->second;
}

bool CHidapiHost::EnumInterface(HID_SET hSet, std::uint32_t nIndex) {
    const std::vector<HIDAPI_INTERFACE>* pSet = FindSet(hSet);
    return pSet != nullptr && nIndex < pSet->size();
}

std::uint32_t CHidapiHost::GetDetailSize(HID_SET hSet, std::uint32_t nIndex) {
    const std::vector<HIDAPI_INTERFACE>* pSet = FindSet(hSet);
    if (pSet == nullptr || nIndex >= pSet->size()) {
        return 0;
    }
    const HIDAPI_INTERFACE& info = (*pSet)[nIndex];
    return static_cast<std::uint32_t>(sizeof(DETAIL_HEADER) + info.strPath.size() + 1 +
                                      SerialBytes(info));
}

bool CHidapiHost::GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail,
                            std::uint32_t nSize) {
    const std::vector<HIDAPI_INTERFACE>* pSet = FindSet(hSet);
    if (pSet == nullptr || nIndex >= pSet->size() || pDetail == nullptr) {
        SetLastError(L"No such device");
        return false;
    }
    const HIDAPI_INTERFACE& info = (*pSet)[nIndex];
    if (nSize < sizeof(DETAIL_HEADER) + info.strPath.size() + 1 + SerialBytes(info)) {
        SetLastError(L"Numerical result out of range");
        return false;
    }
    const DETAIL_HEADER header{info.nVendorId, info.nProductId, info.nRelease, info.nUsagePage,
                               info.nUsage};
    std::uint8_t* pBytes = static_cast<std::uint8_t*>(pDetail);
    std::memcpy(pBytes, &header, sizeof header);
    pBytes += sizeof header;
    std::memcpy(pBytes, info.strPath.c_str(), info.strPath.size() + 1);
    pBytes += info.strPath.size() + 1;
    for (const char16_t chUnit : info.strSerial + u'\0') {
        *pBytes++ = static_cast<std::uint8_t>(chUnit & 0xFF);
        *pBytes++ = static_cast<std::uint8_t>(chUnit >> 8);
    }
    return true;
}

const char* HidapiDetailPath(const void* pDetail, std::uint32_t nSize) {
    if (pDetail == nullptr || nSize <= sizeof(DETAIL_HEADER)) {
        return nullptr;
    }
    const char* pszPath = static_cast<const char*>(pDetail) + sizeof(DETAIL_HEADER);
    if (std::memchr(pszPath, 0, nSize - sizeof(DETAIL_HEADER)) == nullptr) {
        return nullptr;
    }
    return pszPath;
}

namespace {

// The serial after the path in a detail record: code units up to a zero
// unit or the record's end, at most HIDAPI_SERIAL_MAX_UNITS. Empty for a
// record without one.
std::u16string SerialOf(const char* pszPath, const void* pDetail, std::uint32_t nSize) {
    const auto* pBytes = reinterpret_cast<const std::uint8_t*>(pszPath + std::strlen(pszPath) + 1);
    const auto* pEnd = static_cast<const std::uint8_t*>(pDetail) + nSize;
    std::u16string str;
    for (; pEnd - pBytes >= 2 && str.size() < HIDAPI_SERIAL_MAX_UNITS; pBytes += 2) {
        const char16_t chUnit = static_cast<char16_t>(pBytes[0] | (pBytes[1] << 8));
        if (chUnit == 0) {
            break;
        }
        str.push_back(chUnit);
    }
    return str;
}

} // namespace

std::string CHidapiHost::InterfaceKey(const void* pDetail, std::uint32_t nSize) {
    const char* pszPath = HidapiDetailPath(pDetail, nSize);
    return pszPath == nullptr ? std::string() : HidrawPortKey(pszPath);
}

std::string CHidapiHost::PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) {
    const char* pszPath = HidapiDetailPath(pDetail, nSize);
    return pszPath == nullptr ? std::string() : HidrawDeviceKey(pszPath);
}

HID_HANDLE CHidapiHost::Open(const void* pDetail, std::uint32_t nSize) {
    if (pDetail == nullptr || nSize <= sizeof(DETAIL_HEADER)) {
        SetLastError(L"Invalid argument");
        return HID_INVALID_HANDLE;
    }
    const std::uint8_t* pBytes = static_cast<const std::uint8_t*>(pDetail);
    const char* pszPath = reinterpret_cast<const char*>(pBytes + sizeof(DETAIL_HEADER));
    const std::size_t nPathRoom = nSize - sizeof(DETAIL_HEADER);
    if (std::memchr(pszPath, 0, nPathRoom) == nullptr || *pszPath == 0) {
        SetLastError(L"Invalid argument");
        return HID_INVALID_HANDLE;
    }
    DETAIL_HEADER header;
    std::memcpy(&header, pBytes, sizeof header);

    hid_device* pDevice = nullptr;
    {
        const std::lock_guard<std::mutex> global(g_hidapiGlobalLock);
        pDevice = hid_open_path(pszPath);
        if (pDevice == nullptr) {
            const wchar_t* pszError = hid_error(nullptr);
            SetLastError(pszError != nullptr ? pszError : L"");
        }
    }
    if (pDevice == nullptr) {
        ReportRefusedNode(pszPath, header.nVendorId, header.nProductId);
        return HID_INVALID_HANDLE;
    }
    std::unique_ptr<OPEN_DEVICE> pOpen(new (std::nothrow) OPEN_DEVICE);
    if (!pOpen) {
        hid_close(pDevice);
        SetLastError(L"Cannot allocate memory");
        return HID_INVALID_HANDLE;
    }
    pOpen->pDevice = pDevice;
    pOpen->info.strPath = pszPath;
    pOpen->info.nVendorId = header.nVendorId;
    pOpen->info.nProductId = header.nProductId;
    pOpen->info.nRelease = header.nRelease;
    pOpen->info.nUsagePage = header.nUsagePage;
    pOpen->info.nUsage = header.nUsage;
    pOpen->info.strSerial = SerialOf(pszPath, pDetail, nSize);
    const std::lock_guard<std::mutex> lock(m_lock);
    const HID_HANDLE hDevice = m_nNextHandle++;
    m_devices.emplace(hDevice, std::move(pOpen));
    return hDevice;
}

void CHidapiHost::Close(HID_HANDLE hDevice) {
    std::unique_ptr<OPEN_DEVICE> pOpen;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_devices.find(hDevice);
        if (it == m_devices.end()) {
            return;
        }
        pOpen = std::move(it->second);
        m_devices.erase(it);
    }
    hid_close(pOpen->pDevice);
}

void CHidapiHost::ReportRefusedNode(const char* pszPath, std::uint16_t nVendorId,
                                    std::uint16_t nProductId) {
    // Why the open failed, from the system: hidapi keeps only its text.
    const int nError = ::access(pszPath, R_OK | W_OK) == 0 ? 0 : errno;
    const std::string strText =
        RefusedNodeText(pszPath, nVendorId, nProductId, nError, PACKAGE_NAME);
    if (strText.empty()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Once per node: the wait for a device that restarts searches 50 times.
        if (!m_refusedNodes.insert(pszPath).second) {
            return;
        }
    }
    m_onRefusedNode(strText);
}

CHidapiHost::OPEN_DEVICE* CHidapiHost::FindDevice(HID_HANDLE hDevice) {
    const std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_devices.find(hDevice);
    return it == m_devices.end() ? nullptr : it->second.get();
}

bool CHidapiHost::GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) {
    OPEN_DEVICE* pOpen = FindDevice(hDevice);
    if (pOpen == nullptr || pAttributes == nullptr || pAttributes->Size != HID_ATTRIBUTES_SIZE) {
        return false;
    }
    pAttributes->VendorID = pOpen->info.nVendorId;
    pAttributes->ProductID = pOpen->info.nProductId;
    pAttributes->VersionNumber = pOpen->info.nRelease;
    return true;
}

bool CHidapiHost::GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                            std::uint32_t nLength) {
    OPEN_DEVICE* pOpen = FindDevice(hDevice);
    if (pOpen == nullptr || pBuffer == nullptr) {
        return false;
    }
    if (nKind == HID_STRING_SERIAL_NUMBER) {
        if (pOpen->info.strSerial.empty()) {
            return false;
        }
        StoreHidString(pOpen->info.strSerial, pBuffer, nLength);
        return true;
    }
    if (nLength < 2 || (nKind != HID_STRING_MANUFACTURER && nKind != HID_STRING_PRODUCT)) {
        return false;
    }
    wchar_t szText[256] = {};
    int nResult = 0;
    {
        const std::lock_guard<std::mutex> global(g_hidapiGlobalLock);
        nResult =
            nKind == HID_STRING_MANUFACTURER
                ? hid_get_manufacturer_string(pOpen->pDevice, szText,
                                              sizeof szText / sizeof *szText)
                : hid_get_product_string(pOpen->pDevice, szText, sizeof szText / sizeof *szText);
    }
    if (nResult != 0) {
        return false;
    }
    szText[sizeof szText / sizeof *szText - 1] = 0;
    StoreUtf16Le(szText, static_cast<std::uint8_t*>(pBuffer), nLength);
    return true;
}

bool CHidapiHost::GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) {
    OPEN_DEVICE* pOpen = FindDevice(hDevice);
    if (pOpen == nullptr || pCaps == nullptr) {
        return false;
    }
    // The usage is the one hidapi enumerated for the top-level collection.
    // hidapi reports usage 0 when it could not read the descriptor, so a
    // descriptor that cannot be read means no description at all, never
    // an update interface.
    HID_REPORT_LENGTHS lengths{};
    if (!ReadHidrawReportLengths(pOpen->info.strPath, &lengths)) {
        return false;
    }
    pCaps->Usage = pOpen->info.nUsage;
    pCaps->UsagePage = pOpen->info.nUsagePage;
    pCaps->InputReportByteLength = lengths.nInput;
    pCaps->OutputReportByteLength = lengths.nOutput;
    pCaps->FeatureReportByteLength = lengths.nFeature;
    return true;
}

bool CHidapiHost::SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    OPEN_DEVICE* pOpen = FindDevice(hDevice);
    if (pOpen == nullptr || pBuffer == nullptr || nLength == 0) {
        return false;
    }
    if (hid_send_feature_report(pOpen->pDevice, pBuffer, nLength) < 0) {
        const wchar_t* pszError = hid_error(pOpen->pDevice);
        SetLastError(pszError != nullptr ? pszError : L"");
        return false;
    }
    return true;
}

bool CHidapiHost::GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    OPEN_DEVICE* pOpen = FindDevice(hDevice);
    if (pOpen == nullptr || pBuffer == nullptr || nLength == 0) {
        return false;
    }
    // The kernel may write into the buffer before it fails: read into a copy
    // so that a failed call leaves the caller's buffer as it was.
    std::vector<std::uint8_t> reply(pBuffer, pBuffer + nLength);
    const int nRead = hid_get_feature_report(pOpen->pDevice, reply.data(), reply.size());
    if (nRead < 0) {
        const wchar_t* pszError = hid_error(pOpen->pDevice);
        SetLastError(pszError != nullptr ? pszError : L"");
        return false;
    }
    const std::size_t nCopy = static_cast<std::size_t>(nRead) < reply.size()
                                  ? static_cast<std::size_t>(nRead)
                                  : reply.size();
    std::memcpy(pBuffer, reply.data(), nCopy);
    return true;
}

std::wstring CHidapiHost::LastErrorText() {
    return m_lastError.Get();
}

void CHidapiHost::SetLastError(const std::wstring& strText) {
    m_lastError.Set(strText);
}
