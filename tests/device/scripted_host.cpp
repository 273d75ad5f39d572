#include "tests/device/scripted_host.h"

#include <algorithm>
#include <cstring>

namespace {
// The detail record this host hands out: the interface index, then padding.
constexpr std::uint32_t DETAIL_SIZE = 16;
} // namespace

int CScriptedHost::OpenHandleCount() const {
    return static_cast<int>(m_open.size());
}

bool CScriptedHost::IsOpenHandle(HID_HANDLE hDevice) const {
    return InterfaceOf(hDevice) >= 0;
}

int CScriptedHost::InterfaceOf(HID_HANDLE hDevice) const {
    for (const OPEN_HANDLE& open : m_open) {
        if (open.hDevice == hDevice) {
            return static_cast<int>(open.nInterface);
        }
    }
    return -1;
}

const SCRIPTED_INTERFACE* CScriptedHost::Interface(HID_HANDLE hDevice) const {
    const int nInterface = InterfaceOf(hDevice);
    return nInterface < 0 ? nullptr : &m_interfaces[static_cast<std::size_t>(nInterface)];
}

HID_SET CScriptedHost::OpenSet() {
    if (m_bNoSet) {
        m_strLastError = L"The system cannot find the file specified.\r\n";
        return HID_SET_NONE;
    }
    ++m_nOpenSets;
    return m_hNextSet++;
}

void CScriptedHost::CloseSet(HID_SET hSet) {
    if (hSet != HID_SET_NONE) {
        --m_nOpenSets;
    }
}

bool CScriptedHost::EnumInterface(HID_SET hSet, std::uint32_t nIndex) {
    return hSet != HID_SET_NONE && nIndex < m_interfaces.size();
}

std::uint32_t CScriptedHost::GetDetailSize(HID_SET, std::uint32_t nIndex) {
    if (nIndex >= m_interfaces.size() || m_interfaces[nIndex].bNoDetailSize) {
        m_strLastError = L"The parameter is incorrect.\r\n";
        return 0;
    }
    return DETAIL_SIZE;
}

bool CScriptedHost::GetDetail(HID_SET, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) {
    if (nIndex >= m_interfaces.size() || nSize < DETAIL_SIZE || m_interfaces[nIndex].bFailDetail) {
        m_strLastError = L"The data area passed to a system call is too small.\r\n";
        return false;
    }
    std::memset(pDetail, 0xAB, nSize);
    std::memcpy(pDetail, &nIndex, sizeof(nIndex));
    return true;
}

std::string CScriptedHost::PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) {
    std::uint32_t nIndex = 0;
    if (pDetail == nullptr || nSize < sizeof(nIndex)) {
        return {};
    }
    std::memcpy(&nIndex, pDetail, sizeof(nIndex));
    return nIndex < m_interfaces.size() ? m_interfaces[nIndex].strDevice : std::string();
}

HID_HANDLE CScriptedHost::Open(const void* pDetail, std::uint32_t nSize) {
    std::uint32_t nIndex = 0;
    if (pDetail == nullptr || nSize < sizeof(nIndex)) {
        return HID_INVALID_HANDLE;
    }
    std::memcpy(&nIndex, pDetail, sizeof(nIndex));
    if (nIndex >= m_interfaces.size()) {
        return HID_INVALID_HANDLE;
    }
    const int nMaxOpen = m_interfaces[nIndex].nMaxOpen;
    const auto nHeld = std::count_if(m_open.begin(), m_open.end(), [&](const OPEN_HANDLE& open) {
        return open.nInterface == nIndex;
    });
    if (nMaxOpen >= 0 && nHeld >= nMaxOpen) {
        m_strLastError = L"Access is denied.\r\n";
        return HID_INVALID_HANDLE;
    }
    const HID_HANDLE hDevice = m_hNext++;
    m_open.push_back({hDevice, nIndex});
    m_opened.push_back(nIndex);
    return hDevice;
}

void CScriptedHost::Close(HID_HANDLE hDevice) {
    auto it = std::find_if(m_open.begin(), m_open.end(),
                           [&](const OPEN_HANDLE& open) { return open.hDevice == hDevice; });
    if (it == m_open.end()) {
        ++m_nBadCloses;
        return;
    }
    m_open.erase(it);
}

bool CScriptedHost::GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) {
    const SCRIPTED_INTERFACE* pInterface = Interface(hDevice);
    if (pInterface == nullptr || pInterface->bFailAttributes ||
        pAttributes->Size != HID_ATTRIBUTES_SIZE) {
        return false;
    }
    pAttributes->VendorID = pInterface->nVendorId;
    pAttributes->ProductID = pInterface->nProductId;
    pAttributes->VersionNumber = pInterface->nVersion;
    return true;
}

bool CScriptedHost::WriteString(HID_HANDLE hDevice, const std::u16string& str, void* pBuffer,
                                std::uint32_t nLength) {
    const SCRIPTED_INTERFACE* pInterface = Interface(hDevice);
    if (pInterface == nullptr || pInterface->bFailStrings) {
        return false;
    }
    auto* pBytes = static_cast<std::uint8_t*>(pBuffer);
    // Garbage first, so that a reader relying on untouched bytes shows.
    std::memset(pBytes, 0x5A, nLength);
    std::uint32_t nUnits = 0;
    for (char16_t chUnit : str) {
        if (2 * nUnits + 2 > nLength) {
            break;
        }
        pBytes[2 * nUnits] = static_cast<std::uint8_t>(chUnit & 0xFF);
        pBytes[2 * nUnits + 1] = static_cast<std::uint8_t>(chUnit >> 8);
        ++nUnits;
    }
    if (2 * nUnits + 2 <= nLength) {
        pBytes[2 * nUnits] = 0;
        pBytes[2 * nUnits + 1] = 0;
    }
    return true;
}

bool CScriptedHost::GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                              std::uint32_t nLength) {
    const SCRIPTED_INTERFACE* pInterface = Interface(hDevice);
    if (pInterface == nullptr) {
        return false;
    }
    switch (nKind) {
    case HID_STRING_MANUFACTURER:
        return WriteString(hDevice, pInterface->strManufacturer, pBuffer, nLength);
    case HID_STRING_PRODUCT:
        return WriteString(hDevice, pInterface->strProduct, pBuffer, nLength);
    case HID_STRING_SERIAL_NUMBER:
        return !pInterface->strSerial.empty() &&
               WriteString(hDevice, pInterface->strSerial, pBuffer, nLength);
    }
    return false;
}

bool CScriptedHost::GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) {
    const SCRIPTED_INTERFACE* pInterface = Interface(hDevice);
    if (pInterface == nullptr || pInterface->bFailCaps) {
        return false;
    }
    pCaps->Usage = pInterface->nUsage;
    pCaps->UsagePage = 0xFF00;
    pCaps->InputReportByteLength = pInterface->nInputReportLength;
    pCaps->OutputReportByteLength = pInterface->nOutputReportLength;
    pCaps->FeatureReportByteLength = FEATURE_REPORT_SIZE;
    return true;
}

bool CScriptedHost::SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    if (!IsOpenHandle(hDevice)) {
        ++m_nCallsOnBadHandle;
    }
    REPORT_BYTES request{};
    std::memcpy(request.data(), pBuffer, std::min<std::uint32_t>(nLength, FEATURE_REPORT_SIZE));
    m_calls.push_back({m_clock.NowMs(), true, hDevice, request});
    return nLength == FEATURE_REPORT_SIZE;
}

bool CScriptedHost::GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    if (!IsOpenHandle(hDevice)) {
        ++m_nCallsOnBadHandle;
    }
    bool bReplied = false;
    if (nLength == FEATURE_REPORT_SIZE && m_replier) {
        bReplied = m_replier(pBuffer);
    }
    REPORT_BYTES after{};
    std::memcpy(after.data(), pBuffer, std::min<std::uint32_t>(nLength, FEATURE_REPORT_SIZE));
    m_calls.push_back({m_clock.NowMs(), false, hDevice, after});
    return bReplied;
}
