// The HID host on Windows: SetupDi lists the interfaces, CreateFileW opens
// them and hid.dll speaks to them.
#pragma once

#include "hosts/win32/win32.h"

#include <setupapi.h>

#include <cfgmgr32.h>

#include <cstdint>
#include <map>
#include <string>

#include "hosts/win32/hid_dll.h"
#include "platform/hid_host.h"

class CWin32HidHost : public CHidHost {
public:
    CWin32HidHost() = default;

    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    // The USB device above the HID collection (configuration manager), for
    // a record filled since the last OpenSet; empty for any other.
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override;
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    bool GetManufacturerString(HID_HANDLE hDevice, void* pBuffer, std::uint32_t nLength) override;
    bool GetProductString(HID_HANDLE hDevice, void* pBuffer, std::uint32_t nLength) override;
    // The serial string of the HID collection (the USB device's).
    bool GetSerialNumberString(HID_HANDLE hDevice, void* pBuffer, std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override;

private:
    // The interface record of nIndex in the set, fetched when another index
    // was fetched last.
    const SP_DEVICE_INTERFACE_DATA* InterfaceAt(HID_SET hSet, std::uint32_t nIndex);
    // Keeps the system's last-error code of a call that just failed.
    bool Failed();
    bool Failed(DWORD nError);

    CHidDll m_hid;
    DWORD m_nLastError = 0;
    // The device node of each interface path handed out since the last
    // OpenSet: the system finds a node by an interface path only through
    // the set that listed it.
    std::map<std::wstring, DEVINST> m_deviceNodes;
};
