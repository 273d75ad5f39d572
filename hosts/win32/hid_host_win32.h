// The HID host on Windows: SetupDi lists the interfaces, CreateFileW opens
// them and hid.dll speaks to them.
#pragma once

#include "hosts/win32/win32.h"

#include <setupapi.h>

#include <cfgmgr32.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/win32/feature_io.h"
#include "hosts/win32/hid_dll.h"
#include "platform/hid_host.h"
#include "platform/per_thread.h"

// One snapshot of the present HID interfaces, handed out as the HID_SET.
struct WIN32_HID_SET;

class CWin32HidHost : public CHidHost {
public:
    // Feature requests through the system's own calls, bounded by
    // FEATURE_REQUEST_TIMEOUT_MS.
    CWin32HidHost();
    // Feature requests through pIo (a test's), bounded by nTimeoutMs.
    CWin32HidHost(std::unique_ptr<CFeatureIo> pIo, DWORD nTimeoutMs);
    ~CWin32HidHost() override;
    CWin32HidHost(const CWin32HidHost&) = delete;
    CWin32HidHost& operator=(const CWin32HidHost&) = delete;

    const char* Name() const override { return "win32"; }
    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    // The USB device above the HID collection (configuration manager), for
    // a record filled by a set that is still open; empty for any other.
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override;
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    // The collection's strings through hid.dll; the serial number is the
    // USB device's.
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    // Overlapped requests of the length the collection declares, each
    // cancelled and failed once it takes longer than the bound (feature_io.h).
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override;

private:
    // What the feature requests of an open interface need, found at the
    // first one: hid.dll's own calls issue their requests without an
    // OVERLAPPED, which the system leaves undefined on a handle opened for
    // overlapped I/O, so the requests go through a second handle of their own.
    struct FEATURE_PATH {
        std::wstring strPath;
        HANDLE hIo = INVALID_HANDLE_VALUE;
        bool bLengthKnown = false;
        std::uint32_t nReportLength = 0;
    };

    bool FeatureCall(HID_HANDLE hDevice, bool bSet, std::uint8_t* pBuffer, std::uint32_t nLength);

    // The interface record of nIndex in the set, fetched when another index
    // was fetched last.
    const SP_DEVICE_INTERFACE_DATA* InterfaceAt(HID_SET hSet, std::uint32_t nIndex);
    // Keeps the system's last-error code of a call that just failed.
    bool Failed();
    bool Failed(DWORD nError);

    CHidDll m_hid;
    std::unique_ptr<CFeatureIo> m_pFeatureIo;
    DWORD m_nFeatureTimeoutMs;
    // Opens, closes and feature calls of several threads at once (/all).
    std::mutex m_featurePathsMutex;
    std::map<HID_HANDLE, FEATURE_PATH> m_featurePaths;
    // Per thread: the threads of /all fail at once, each reading its own.
    CPerThread<DWORD> m_lastError;
    // The sets open now, newest last, each with the device node of every
    // interface path it handed out (the system finds a node by an interface
    // path only through the set that listed it). Several threads walk sets
    // of their own at once, and a record names no set: PhysicalDeviceKey
    // looks through them all.
    std::mutex m_setsMutex;
    std::vector<WIN32_HID_SET*> m_openSets;
};
