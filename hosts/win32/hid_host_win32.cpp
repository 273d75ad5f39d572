#include "hosts/win32/hid_host_win32.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>
#include <string>

#include "platform/host.h"

struct WIN32_HID_SET {
    HDEVINFO hDevInfo;
    GUID guidHid;
    bool bHaveInterface;
    std::uint32_t nIndex;
    SP_DEVICE_INTERFACE_DATA data;
    // The device node of each interface path GetDetail handed out from this
    // set; under the host's m_setsMutex.
    std::map<std::wstring, DEVINST> deviceNodes;
};

namespace {

WIN32_HID_SET* SetOf(HID_SET hSet) {
    return reinterpret_cast<WIN32_HID_SET*>(hSet);
}

HANDLE HandleOf(HID_HANDLE hDevice) {
    return reinterpret_cast<HANDLE>(hDevice);
}

// The device path in a detail record of nSize bytes, or null when the
// record is too small or its path is not terminated inside it.
const wchar_t* PathOf(const void* pDetail, std::uint32_t nSize) {
    constexpr std::size_t nPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    if (pDetail == nullptr || nSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        return nullptr;
    }
    const auto* pRecord = static_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(pDetail);
    const std::size_t nChars = (nSize - nPathOffset) / sizeof(wchar_t);
    for (std::size_t i = 0; i < nChars; ++i) {
        if (pRecord->DevicePath[i] == L'\0') {
            return pRecord->DevicePath;
        }
    }
    return nullptr;
}

// The device instance ID of a device node; empty when it has none.
std::wstring InstanceIdOf(DEVINST hNode) {
    wchar_t szId[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(hNode, szId, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
        return {};
    }
    return szId;
}

// A HID collection's parent is the function that declares it; on a
// composite USB device that function is one interface (USB\VID_..&MI_nn),
// and the physical device is the node above it.
std::wstring PhysicalDeviceOf(DEVINST hCollection) {
    DEVINST hParent = 0;
    if (::CM_Get_Parent(&hParent, hCollection, 0) != CR_SUCCESS) {
        return {};
    }
    std::wstring strId = InstanceIdOf(hParent);
    std::wstring strUpper = strId;
    for (wchar_t& c : strUpper) {
        c = static_cast<wchar_t>(::towupper(c));
    }
    DEVINST hGrandparent = 0;
    if (strUpper.find(L"&MI_") != std::wstring::npos &&
        ::CM_Get_Parent(&hGrandparent, hParent, 0) == CR_SUCCESS) {
        strId = InstanceIdOf(hGrandparent);
    }
    return strId;
}

// Says on the debug channel that an update interface's feature report is
// not the exchange's length, so that a device that misbehaves with the
// padded or cut report can be told from one that never answers.
void ReportFeatureLength(std::uint32_t nDeclared, std::uint32_t nLength) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (pRuntime == nullptr) {
        return;
    }
    if (nDeclared == 0) {
        pRuntime->DebugOutput(L"Feature report: the update interface declares none; requests "
                              L"keep their " +
                              std::to_wstring(nLength) + L" bytes");
    } else {
        pRuntime->DebugOutput(L"Feature report: the update interface declares " +
                              std::to_wstring(nDeclared) + L" bytes, not " +
                              std::to_wstring(nLength) +
                              L"; requests are padded with zeros or "
                              L"cut to it");
    }
}

} // namespace

CWin32HidHost::CWin32HidHost()
    : m_pFeatureIo(std::make_unique<CWin32FeatureIo>(m_hid)),
      m_nFeatureTimeoutMs(FEATURE_REQUEST_TIMEOUT_MS) {}

CWin32HidHost::CWin32HidHost(std::unique_ptr<CFeatureIo> pIo, DWORD nTimeoutMs)
    : m_pFeatureIo(std::move(pIo)), m_nFeatureTimeoutMs(nTimeoutMs) {}

CWin32HidHost::~CWin32HidHost() {
    for (auto& [hDevice, path] : m_featurePaths) {
        if (path.hIo != INVALID_HANDLE_VALUE) {
            ::CloseHandle(path.hIo);
        }
    }
}

bool CWin32HidHost::Failed() {
    return Failed(::GetLastError());
}

bool CWin32HidHost::Failed(DWORD nError) {
    m_lastError.Set(nError);
    return false;
}

HID_SET CWin32HidHost::OpenSet() {
    if (!m_hid.IsLoaded()) {
        // Without hid.dll no interface can be found.
        Failed(m_hid.LoadError());
        return HID_SET_NONE;
    }
    auto* pSet = new (std::nothrow) WIN32_HID_SET{};
    if (pSet == nullptr) {
        Failed(ERROR_NOT_ENOUGH_MEMORY);
        return HID_SET_NONE;
    }
    m_hid.m_pGetHidGuid(&pSet->guidHid);
    pSet->hDevInfo = ::SetupDiGetClassDevsW(&pSet->guidHid, nullptr, nullptr,
                                            DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (pSet->hDevInfo == INVALID_HANDLE_VALUE) {
        Failed();
        delete pSet;
        return HID_SET_NONE;
    }
    const std::lock_guard<std::mutex> lock(m_setsMutex);
    m_openSets.push_back(pSet);
    return reinterpret_cast<HID_SET>(pSet);
}

void CWin32HidHost::CloseSet(HID_SET hSet) {
    if (hSet == HID_SET_NONE) {
        return;
    }
    WIN32_HID_SET* pSet = SetOf(hSet);
    {
        const std::lock_guard<std::mutex> lock(m_setsMutex);
        m_openSets.erase(std::remove(m_openSets.begin(), m_openSets.end(), pSet), m_openSets.end());
    }
    ::SetupDiDestroyDeviceInfoList(pSet->hDevInfo);
    delete pSet;
}

const SP_DEVICE_INTERFACE_DATA* CWin32HidHost::InterfaceAt(HID_SET hSet, std::uint32_t nIndex) {
    if (hSet == HID_SET_NONE) {
        Failed(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    WIN32_HID_SET* pSet = SetOf(hSet);
    if (pSet->bHaveInterface && pSet->nIndex == nIndex) {
        return &pSet->data;
    }
    pSet->bHaveInterface = false;
    pSet->data = SP_DEVICE_INTERFACE_DATA{};
    pSet->data.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (!::SetupDiEnumDeviceInterfaces(pSet->hDevInfo, nullptr, &pSet->guidHid, nIndex,
                                       &pSet->data)) {
        Failed();
        return nullptr;
    }
    pSet->bHaveInterface = true;
    pSet->nIndex = nIndex;
    return &pSet->data;
}

bool CWin32HidHost::EnumInterface(HID_SET hSet, std::uint32_t nIndex) {
    return InterfaceAt(hSet, nIndex) != nullptr;
}

std::uint32_t CWin32HidHost::GetDetailSize(HID_SET hSet, std::uint32_t nIndex) {
    const SP_DEVICE_INTERFACE_DATA* pData = InterfaceAt(hSet, nIndex);
    if (pData == nullptr) {
        return 0;
    }
    // Asked without a buffer, the call fails by design and says how many
    // bytes the record needs.
    DWORD nRequired = 0;
    ::SetupDiGetDeviceInterfaceDetailW(SetOf(hSet)->hDevInfo,
                                       const_cast<SP_DEVICE_INTERFACE_DATA*>(pData), nullptr, 0,
                                       &nRequired, nullptr);
    if (nRequired == 0) {
        Failed();
    }
    return nRequired;
}

bool CWin32HidHost::GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail,
                              std::uint32_t nSize) {
    const SP_DEVICE_INTERFACE_DATA* pData = InterfaceAt(hSet, nIndex);
    if (pData == nullptr) {
        return false;
    }
    if (pDetail == nullptr || nSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return Failed();
    }
    auto* pRecord = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(pDetail);
    // The size of the record's fixed part, not of the buffer.
    pRecord->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    DWORD nRequired = 0;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(SetOf(hSet)->hDevInfo,
                                            const_cast<SP_DEVICE_INTERFACE_DATA*>(pData), pRecord,
                                            nSize, &nRequired, &device)) {
        return Failed();
    }
    const wchar_t* pszPath = PathOf(pDetail, nSize);
    if (pszPath == nullptr) {
        ::SetLastError(ERROR_INVALID_DATA);
        return Failed();
    }
    const std::lock_guard<std::mutex> lock(m_setsMutex);
    SetOf(hSet)->deviceNodes[pszPath] = device.DevInst;
    return true;
}

std::string CWin32HidHost::PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) {
    const wchar_t* pszPath = PathOf(pDetail, nSize);
    if (pszPath == nullptr) {
        return {};
    }
    DEVINST hNode = 0;
    bool bKnown = false;
    {
        // The newest snapshot that listed the path knows its node best.
        const std::lock_guard<std::mutex> lock(m_setsMutex);
        for (auto itSet = m_openSets.rbegin(); itSet != m_openSets.rend() && !bKnown; ++itSet) {
            const auto it = (*itSet)->deviceNodes.find(pszPath);
            if (it != (*itSet)->deviceNodes.end()) {
                hNode = it->second;
                bKnown = true;
            }
        }
    }
    if (!bKnown) {
        return {};
    }
    // Instance IDs are ASCII.
    std::string strKey;
    for (wchar_t c : PhysicalDeviceOf(hNode)) {
        strKey.push_back(static_cast<unsigned>(c) < 0x80 ? static_cast<char>(c) : '?');
    }
    return strKey;
}

HID_HANDLE CWin32HidHost::Open(const void* pDetail, std::uint32_t nSize) {
    const wchar_t* pszPath = PathOf(pDetail, nSize);
    if (pszPath == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        Failed();
        return HID_INVALID_HANDLE;
    }
    HANDLE hFile =
        ::CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        Failed();
        return HID_INVALID_HANDLE;
    }
    const auto hDevice = reinterpret_cast<HID_HANDLE>(hFile);
    const std::lock_guard<std::mutex> lock(m_featurePathsMutex);
    m_featurePaths[hDevice] = FEATURE_PATH{pszPath};
    return hDevice;
}

void CWin32HidHost::Close(HID_HANDLE hDevice) {
    if (hDevice == HID_HANDLE_NONE || hDevice == HID_INVALID_HANDLE) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_featurePathsMutex);
        auto it = m_featurePaths.find(hDevice);
        if (it != m_featurePaths.end()) {
            if (it->second.hIo != INVALID_HANDLE_VALUE) {
                ::CloseHandle(it->second.hIo);
            }
            m_featurePaths.erase(it);
        }
    }
    ::CloseHandle(HandleOf(hDevice));
}

bool CWin32HidHost::GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) {
    if (!m_hid.IsLoaded()) {
        return Failed(m_hid.LoadError());
    }
    if (pAttributes == nullptr || pAttributes->Size != HID_ATTRIBUTES_SIZE) {
        return Failed(ERROR_INVALID_PARAMETER);
    }
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof(HIDD_ATTRIBUTES);
    if (!m_hid.m_pGetAttributes(HandleOf(hDevice), &attributes)) {
        return Failed();
    }
    pAttributes->VendorID = attributes.VendorID;
    pAttributes->ProductID = attributes.ProductID;
    pAttributes->VersionNumber = attributes.VersionNumber;
    return true;
}

bool CWin32HidHost::GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                              std::uint32_t nLength) {
    if (!m_hid.IsLoaded()) {
        return Failed(m_hid.LoadError());
    }
    decltype(m_hid.m_pGetProductString) pGetString = nullptr;
    switch (nKind) {
    case HID_STRING_MANUFACTURER:
        pGetString = m_hid.m_pGetManufacturerString;
        break;
    case HID_STRING_PRODUCT:
        pGetString = m_hid.m_pGetProductString;
        break;
    case HID_STRING_SERIAL_NUMBER:
        pGetString = m_hid.m_pGetSerialNumberString;
        break;
    }
    if (pGetString == nullptr) {
        return Failed(ERROR_INVALID_PARAMETER);
    }
    if (!pGetString(HandleOf(hDevice), pBuffer, nLength)) {
        return Failed();
    }
    return true;
}

bool CWin32HidHost::GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) {
    if (!m_hid.IsLoaded()) {
        return Failed(m_hid.LoadError());
    }
    PHIDP_PREPARSED_DATA pPreparsed = nullptr;
    if (!m_hid.m_pGetPreparsedData(HandleOf(hDevice), &pPreparsed)) {
        return Failed();
    }
    HIDP_CAPS caps{};
    NTSTATUS nStatus = m_hid.m_pGetCaps(pPreparsed, &caps);
    m_hid.m_pFreePreparsedData(pPreparsed);
    if (nStatus != HIDP_STATUS_SUCCESS) {
        // Capabilities that were not filled in would be read as garbage.
        return Failed(ERROR_INVALID_DATA);
    }
    pCaps->Usage = caps.Usage;
    pCaps->UsagePage = caps.UsagePage;
    pCaps->InputReportByteLength = caps.InputReportByteLength;
    pCaps->OutputReportByteLength = caps.OutputReportByteLength;
    pCaps->FeatureReportByteLength = caps.FeatureReportByteLength;
    return true;
}

bool CWin32HidHost::SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    return FeatureCall(hDevice, true, pBuffer, nLength);
}

bool CWin32HidHost::GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    return FeatureCall(hDevice, false, pBuffer, nLength);
}

bool CWin32HidHost::FeatureCall(HID_HANDLE hDevice, bool bSet, std::uint8_t* pBuffer,
                                std::uint32_t nLength) {
    std::unique_lock<std::mutex> lock(m_featurePathsMutex);
    auto it = m_featurePaths.find(hDevice);
    if (it == m_featurePaths.end() || pBuffer == nullptr || nLength == 0) {
        return Failed(ERROR_INVALID_PARAMETER);
    }
    FEATURE_PATH& path = it->second;
    if (!path.bLengthKnown) {
        // Windows passes a feature report of the length the collection
        // declares, and the exchange has 40 bytes: the report is padded or
        // cut to the declared length; without one it keeps its own.
        const std::uint32_t nDeclared = m_pFeatureIo->FeatureReportLength(HandleOf(hDevice));
        path.nReportLength = nDeclared == 0 ? nLength : nDeclared;
        path.bLengthKnown = true;
        if (nDeclared != nLength) {
            ReportFeatureLength(nDeclared, nLength);
        }
    }
    if (path.hIo == INVALID_HANDLE_VALUE) {
        path.hIo = m_pFeatureIo->Open(path.strPath.c_str());
        if (path.hIo == INVALID_HANDLE_VALUE) {
            return Failed();
        }
    }
    // The request may wait for its bound: other handles' calls go on.
    const HANDLE hIo = path.hIo;
    const std::uint32_t nReportLength = path.nReportLength;
    lock.unlock();
    DWORD nError = ERROR_SUCCESS;
    if (!FeatureRequest(*m_pFeatureIo, hIo, bSet, pBuffer, nLength, nReportLength,
                        m_nFeatureTimeoutMs, &nError)) {
        return Failed(nError);
    }
    return true;
}

std::wstring CWin32HidHost::LastErrorText() {
    wchar_t* pszText = nullptr;
    DWORD nLength = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, m_lastError.Get(), LANG_USER_DEFAULT,
                                     reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::wstring strText;
    if (nLength != 0 && pszText != nullptr) {
        strText.assign(pszText, nLength);
    }
    if (pszText != nullptr) {
        ::LocalFree(pszText);
    }
    return strText;
}
