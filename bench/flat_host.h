// A HID host whose every call costs the same whatever the number of
// interfaces: a flat table, no device models, no record. Discovery run on
// it shows the cost of our own code alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_host.h"

class CFlatHost : public CHidHost {
public:
    void Add(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nVersion,
             std::uint16_t nUsage);
    int OpenHandleCount() const { return m_nOpenHandles; }

    const char* Name() const override { return "flat"; }
    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    // Cannot tell: each interface counts as a device of its own.
    std::string PhysicalDeviceKey(const void*, std::uint32_t) override { return {}; }
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override { return {}; }

private:
    struct INTERFACE {
        HID_ATTRIBUTES attributes;
        std::uint16_t nUsage;
    };
    // A handle is the interface's index plus one, so lookups cost nothing.
    const INTERFACE* At(HID_HANDLE hDevice) const;
    bool WriteString(HID_HANDLE hDevice, const char16_t* psz, void* pBuffer,
                     std::uint32_t nLength) const;

    std::vector<INTERFACE> m_interfaces;
    int m_nOpenHandles = 0;
};
