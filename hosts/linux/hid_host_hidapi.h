// The HID host on Linux, over hidapi's hidraw backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hid_host.h"
#include "platform/per_thread.h"

struct hid_device_info;

// One interface of a set: what hid_enumerate said about its path.
struct HIDAPI_INTERFACE {
    std::string strPath;
    std::uint16_t nVendorId = 0;
    std::uint16_t nProductId = 0;
    std::uint16_t nRelease = 0;
    std::uint16_t nUsagePage = 0;
    std::uint16_t nUsage = 0;
    // The device's serial number string as hidapi listed it, at most
    // HIDAPI_SERIAL_MAX_UNITS UTF-16 code units; empty when it has none.
    std::u16string strSerial;
};

// Longest serial a USB string descriptor can hold, in UTF-16 code units.
inline constexpr std::size_t HIDAPI_SERIAL_MAX_UNITS = 126;

// The interfaces of an enumeration, in its order, each path once.
std::vector<HIDAPI_INTERFACE> CollectInterfaces(const hid_device_info* pList);

// Stores a hidapi string (wchar_t, UTF-32) as UTF-16LE code units within
// nLength bytes, followed by a zero unit when there is room. A surrogate
// pair is stored whole or not at all; what does not fit is cut.
void StoreUtf16Le(const wchar_t* pszText, std::uint8_t* pBuffer, std::uint32_t nLength);

// What stderr is told when the hidraw node of an Orvik2 device exists but
// may not be opened (nError EACCES or EPERM): which node, why, and where
// the udev rule and the group-based alternative are described: the manual
// page for a program of the package pszPackage, the Linux host's README for
// one built from the source tree (pszPackage null). Empty for any other
// node or error: a node that is not there, or another vendor's device,
// which are not the user's to open.
std::string RefusedNodeText(const char* pszPath, std::uint16_t nVendorId, std::uint16_t nProductId,
                            int nError, const char* pszPackage);

// The hidraw node's path in a detail record of this host, or null when the
// record holds none.
const char* HidapiDetailPath(const void* pDetail, std::uint32_t nSize);

// Calls may come from several threads at once, enumerations included: the
// sets and the handles are kept under a lock, hidapi's process-wide calls
// go one at a time, and each device is spoken to by the thread that opened it.
class CHidapiHost : public CHidHost {
public:
    // onRefusedNode receives RefusedNodeText, once per node, when an open
    // fails for want of permission; by default it goes to stderr.
    explicit CHidapiHost(std::function<void(const std::string&)> onRefusedNode = {});
    ~CHidapiHost() override;
    CHidapiHost(const CHidapiHost&) = delete;
    CHidapiHost& operator=(const CHidapiHost&) = delete;

    const char* Name() const override { return "hidapi"; }
    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    // The port behind the node, not the record: the record carries the
    // release number, which an update changes.
    std::string InterfaceKey(const void* pDetail, std::uint32_t nSize) override;
    // The USB device behind the node (sysfs), which all its interfaces share.
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override;
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    // The manufacturer and product strings asked of the device; the serial
    // number is the one hidapi listed for the node, carried in the detail
    // record.
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override;

private:
    struct OPEN_DEVICE;

    const std::vector<HIDAPI_INTERFACE>* FindSet(HID_SET hSet) const;
    OPEN_DEVICE* FindDevice(HID_HANDLE hDevice);
    void SetLastError(const std::wstring& strText);
    void ReportRefusedNode(const char* pszPath, std::uint16_t nVendorId, std::uint16_t nProductId);

    mutable std::mutex m_lock;
    std::function<void(const std::string&)> m_onRefusedNode;
    std::set<std::string> m_refusedNodes;

    std::map<HID_SET, std::vector<HIDAPI_INTERFACE>> m_sets;
    std::map<HID_HANDLE, std::unique_ptr<OPEN_DEVICE>> m_devices;
    HID_SET m_nNextSet = 1;
    HID_HANDLE m_nNextHandle = 1;
    // Per thread: the threads of /all fail at once.
    CPerThread<std::wstring> m_lastError;
};
