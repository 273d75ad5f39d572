#include "bench/flat_host.h"

#include <cstring>

void CFlatHost::Add(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion,
                    std::uint16_t nUsage) {
    m_interfaces.push_back({{HID_ATTRIBUTES_SIZE, nVendorId, nProductId, nVersion}, nUsage});
}

HID_SET CFlatHost::OpenSet() {
    return 1;
}

void CFlatHost::CloseSet(HID_SET) {}

bool CFlatHost::EnumInterface(HID_SET hSet, std::uint32_t nIndex) {
    return hSet == 1 && nIndex < m_interfaces.size();
}

std::uint32_t CFlatHost::GetDetailSize(HID_SET, std::uint32_t) {
    return sizeof(std::uint32_t);
}

bool CFlatHost::GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) {
    if (!EnumInterface(hSet, nIndex) || nSize < sizeof nIndex) {
        return false;
    }
    std::memcpy(pDetail, &nIndex, sizeof nIndex);
    return true;
}

HID_HANDLE CFlatHost::Open(const void* pDetail, std::uint32_t nSize) {
    std::uint32_t nIndex = 0;
    if (nSize < sizeof nIndex) {
        return HID_INVALID_HANDLE;
    }
    std::memcpy(&nIndex, pDetail, sizeof nIndex);
    if (nIndex >= m_interfaces.size()) {
        return HID_INVALID_HANDLE;
    }
    ++m_nOpenHandles;
    return static_cast<HID_HANDLE>(nIndex) + 1;
}

void CFlatHost::Close(HID_HANDLE hDevice) {
    if (At(hDevice) != nullptr) {
        --m_nOpenHandles;
    }
}

const CFlatHost::INTERFACE* CFlatHost::At(HID_HANDLE hDevice) const {
    if (hDevice <= 0 || static_cast<std::size_t>(hDevice) > m_interfaces.size()) {
        return nullptr;
    }
    return &m_interfaces[static_cast<std::size_t>(hDevice) - 1];
}

bool CFlatHost::GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) {
    const INTERFACE* pInterface = At(hDevice);
    if (pInterface == nullptr || pAttributes->Size != HID_ATTRIBUTES_SIZE) {
        return false;
    }
    *pAttributes = pInterface->attributes;
    return true;
}

bool CFlatHost::WriteString(HID_HANDLE hDevice, const char16_t* psz, void* pBuffer,
                            std::uint32_t nLength) const {
    if (At(hDevice) == nullptr) {
        return false;
    }
    auto* pBytes = static_cast<std::uint8_t*>(pBuffer);
    std::uint32_t n = 0;
    for (; psz[n / 2] != 0 && n + 2 <= nLength; n += 2) {
        pBytes[n] = static_cast<std::uint8_t>(psz[n / 2] & 0xFF);
        pBytes[n + 1] = static_cast<std::uint8_t>(psz[n / 2] >> 8);
    }
    if (n + 2 <= nLength) {
        pBytes[n] = 0;
        pBytes[n + 1] = 0;
    }
    return true;
}

bool CFlatHost::GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                          std::uint32_t nLength) {
    switch (nKind) {
    case HID_STRING_MANUFACTURER:
        return WriteString(hDevice, u"Orvik", pBuffer, nLength);
    case HID_STRING_PRODUCT:
        return WriteString(hDevice, u"Orvik2-A", pBuffer, nLength);
    case HID_STRING_SERIAL_NUMBER:
        return WriteString(hDevice, u"FLAT0001", pBuffer, nLength);
    }
    return false;
}

bool CFlatHost::GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) {
    const INTERFACE* pInterface = At(hDevice);
    if (pInterface == nullptr) {
        return false;
    }
    *pCaps = HID_CAPS{pInterface->nUsage, 0xFF00, 0, 0, 40};
    return true;
}

// Discovery sends no feature report.
bool CFlatHost::SetFeature(HID_HANDLE, std::uint8_t*, std::uint32_t) {
    return false;
}

bool CFlatHost::GetFeature(HID_HANDLE, std::uint8_t*, std::uint32_t) {
    return false;
}
