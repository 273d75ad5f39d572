// The HID host seam: everything the device layer needs from the host's HID
// stack. Implemented by the Win32 host (SetupDi + hid.dll), the hidapi host
// on Linux and the simulated bus. Every call blocks the calling thread until
// it is done; none throws. Connections of several devices call at once from
// threads of their own, each on its own handles and its own sets: several
// enumerations (OpenSet to CloseSet) may run at once, and what a host knows
// of a set stays with that set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An open interface. HID_HANDLE_NONE is "not opened yet"; an open that
// fails returns HID_INVALID_HANDLE.
using HID_HANDLE = std::intptr_t;
inline constexpr HID_HANDLE HID_HANDLE_NONE = 0;
inline constexpr HID_HANDLE HID_INVALID_HANDLE = -1;

// A snapshot of the interfaces present at one moment. HID_SET_NONE when the
// snapshot could not be taken.
using HID_SET = std::intptr_t;
inline constexpr HID_SET HID_SET_NONE = 0;

// Attributes of an interface. Size must hold sizeof the record (12) before
// the call that fills it.
struct HID_ATTRIBUTES {
    std::uint32_t Size;
    std::uint16_t VendorID;
    std::uint16_t ProductID;
    std::uint16_t VersionNumber;
};
inline constexpr std::uint32_t HID_ATTRIBUTES_SIZE = 12;

// The top-level collection's capabilities as every host reports them;
// discovery reads the usage and the input and output report lengths.
struct HID_CAPS {
    std::uint16_t Usage;
    std::uint16_t UsagePage;
    std::uint16_t InputReportByteLength;
    std::uint16_t OutputReportByteLength;
    std::uint16_t FeatureReportByteLength;
};

// Which of a device's strings GetString reads, as a USB string descriptor's
// index names one.
enum HID_STRING_KIND : std::uint8_t {
    HID_STRING_MANUFACTURER,
    HID_STRING_PRODUCT,
    HID_STRING_SERIAL_NUMBER,
};

class CHidHost {
public:
    virtual ~CHidHost() = default;

    // The host's kind, as a recording names it: "hidapi", "win32", "sim".
    virtual const char* Name() const = 0;

    // Takes a snapshot of the HID interfaces present now. Returns
    // HID_SET_NONE when it cannot; the set is released by CloseSet.
    virtual HID_SET OpenSet() = 0;
    // Releases a set from OpenSet. HID_SET_NONE is ignored.
    virtual void CloseSet(HID_SET hSet) = 0;
    // True when the set has an interface at nIndex (0, 1, 2, ... in the
    // set's order); false past the last one or on any failure.
    virtual bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) = 0;
    // Bytes that the detail record of the interface at nIndex needs; 0 when
    // the host cannot say.
    virtual std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) = 0;
    // Fills pDetail (nSize bytes, as GetDetailSize said) with the interface's
    // detail record, which holds its path and is opaque to the caller.
    // False on failure, with the last error set.
    virtual bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail,
                           std::uint32_t nSize) = 0;

    // A name of the interface that a detail record names which stays the
    // same while its device restarts on the same port (a path, not a handle
    // or a counter), so that a front end can tell the device it updated
    // from another one that happens to be attached. Empty when the record
    // names no interface. The default is the record's bytes, for hosts
    // whose records hold nothing that changes with the device's firmware.
    virtual std::string InterfaceKey(const void* pDetail, std::uint32_t nSize) {
        if (pDetail == nullptr) {
            return {};
        }
        return std::string(static_cast<const char*>(pDetail), nSize);
    }

    // The name of the physical device that the interface a detail record
    // names belongs to: the same for every interface of one device while it
    // is attached, different for two devices attached at once, whatever
    // order their interfaces are listed in. Empty when the record names no
    // interface or the host cannot tell; discovery then takes the interface
    // for a device of its own. Does not open the interface.
    virtual std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) = 0;

    // Opens the interface that a detail record names, for shared blocking
    // reads and writes. HID_INVALID_HANDLE on failure, with the last error set.
    virtual HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) = 0;
    // Closes a handle from Open. Closing none or an invalid handle is ignored.
    virtual void Close(HID_HANDLE hDevice) = 0;

    // Fills the attributes; pAttributes->Size must be HID_ATTRIBUTES_SIZE.
    // False and the record untouched on failure.
    virtual bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) = 0;
    // The device's string of that kind as UTF-16LE code units within
    // nLength bytes, followed by a zero code unit when shorter. False on
    // failure and when the device has no such string (a serial number is
    // often absent); the buffer's content is then unspecified.
    virtual bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                           std::uint32_t nLength) = 0;
    // The capabilities of the interface's top-level collection (the collection
    // description is fetched and released inside). False when no description
    // can be had; *pCaps is then untouched.
    virtual bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) = 0;

    // Sends / fetches one feature report of nLength bytes; byte 0 is the
    // report ID. A failed GetFeature leaves the buffer as it was.
    virtual bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) = 0;
    virtual bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) = 0;

    // The system's message text for the last error that a failed call of
    // this host left; empty when the system has no text for it.
    virtual std::wstring LastErrorText() = 0;
};

// Stores a device string into a caller's buffer as GetString gives it:
// UTF-16LE code units, as many as nLength bytes hold, then a zero code unit
// when there is room for one. For the hosts that hold the string themselves.
void StoreHidString(const std::u16string& str, void* pBuffer, std::uint32_t nLength);
