// A scripted HID host for the device tests: interfaces are plain data, the
// replies to feature reports come from a test's own function, and every
// open, close and feature call is recorded against a virtual clock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/report.h"
#include "platform/clock.h"
#include "platform/hid_host.h"

using REPORT_BYTES = std::array<std::uint8_t, FEATURE_REPORT_SIZE>;

// A clock whose pauses advance virtual time only.
class CTestClock : public CClock {
public:
    void Pause(std::uint32_t nMilliseconds) override { m_nNowMs += nMilliseconds; }
    std::uint64_t NowMs() override { return m_nNowMs; }
    LOCAL_TIME LocalTime() override { return {2016, 7, 4, 9, 5, 3}; }

private:
    std::uint64_t m_nNowMs = 1000;
};

struct SCRIPTED_INTERFACE {
    std::uint16_t nVendorId = 0;
    std::uint16_t nProductId = 0;
    std::uint16_t nVersion = 0;
    std::uint16_t nUsage = 0;
    std::uint16_t nInputReportLength = 65;
    std::uint16_t nOutputReportLength = 33;
    // UTF-16 code units; written with a zero unit after them when they fit.
    std::u16string strManufacturer;
    std::u16string strProduct;
    // Empty: the device has no serial number string.
    std::u16string strSerial;
    bool bNoDetailSize = false;
    bool bFailDetail = false;
    bool bFailAttributes = false;
    bool bFailStrings = false;
    bool bFailCaps = false;
    // Opens that may be held at once; -1 for any number.
    int nMaxOpen = -1;
    // The physical device the interface belongs to (PhysicalDeviceKey):
    // every interface is one device's unless a test says otherwise; empty
    // for a host that cannot tell.
    std::string strDevice = "device 1";
};

struct SCRIPTED_CALL {
    std::uint64_t nTimeMs;
    bool bSet;
    HID_HANDLE hDevice;
    REPORT_BYTES buffer; // set: the request; get: the buffer after the call
};

// Fills the reply into pBuffer; false leaves the buffer as the caller passed
// it (no reply).
using REPLIER = std::function<bool(std::uint8_t* pBuffer)>;

class CScriptedHost : public CHidHost {
public:
    explicit CScriptedHost(CClock& clock) : m_clock(clock) {}

    std::vector<SCRIPTED_INTERFACE> m_interfaces;
    REPLIER m_replier;

    // Interface indexes in the order of successful opens.
    std::vector<std::uint32_t> m_opened;
    std::vector<SCRIPTED_CALL> m_calls;
    int m_nBadCloses = 0;
    int m_nCallsOnBadHandle = 0;

    int OpenHandleCount() const;
    bool IsOpenHandle(HID_HANDLE hDevice) const;
    // Index of the interface a handle was opened on; -1 when not open.
    int InterfaceOf(HID_HANDLE hDevice) const;

    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override;
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override { return m_strLastError; }
    void SetLastError(const std::wstring& strText) { m_strLastError = strText; }

    int m_nOpenSets = 0;
    bool m_bNoSet = false;

private:
    struct OPEN_HANDLE {
        HID_HANDLE hDevice;
        std::uint32_t nInterface;
    };
    bool WriteString(HID_HANDLE hDevice, const std::u16string& str, void* pBuffer,
                     std::uint32_t nLength);
    const SCRIPTED_INTERFACE* Interface(HID_HANDLE hDevice) const;

    CClock& m_clock;
    std::vector<OPEN_HANDLE> m_open;
    HID_HANDLE m_hNext = 0x100;
    HID_SET m_hNextSet = 0x10;
    std::wstring m_strLastError;
};
