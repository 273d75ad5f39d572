// What /record writes down, seen from the device layer: every walk of the
// HID interfaces with the family interfaces it met, every feature-report
// exchange and each run's verdict, handed to the one recorder installed in
// the process. Nothing is read or handed on, and no host call is made for
// it, while none is installed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/report.h"
#include "platform/hid_host.h"

// One interface of the family that a walk met, as the host gave it.
struct RECORDED_INTERFACE {
    std::uint32_t nIndex = 0;
    std::string strDevice; // its device's key (FAMILY_DEVICE::strKey)
    std::string strInterfaceKey;
    std::string strPhysicalKey; // empty when the host cannot tell
    HID_ATTRIBUTES attributes{};
    std::optional<HID_CAPS> caps; // none when the host gave none
    // The device's strings up to their first zero code unit; none when the
    // host gave none.
    std::optional<std::wstring> strManufacturer;
    std::optional<std::wstring> strProduct;
    std::optional<std::wstring> strSerial;
};

// One walk: a search for the update interface, or a listing of every device.
struct RECORDED_WALK {
    std::uint64_t nStartMs = 0; // DiagnosticsMs at its start
    bool bListing = false;
    // The device the walking connection is bound to, or the one it selected
    // before; none for a connection without either.
    std::optional<std::string> strBy;
    bool bSnapshot = false; // false: the host could not list its interfaces
    std::uint32_t nLookedAt = 0;
    std::optional<std::uint32_t> nSelected; // the index a search selected
    std::vector<RECORDED_INTERFACE> interfaces;
};

// One feature report sent and its reply fetched.
struct RECORDED_EXCHANGE {
    std::string strDevice;   // the key of the selected interface's device
    std::wstring strCommand; // "IDENTIFY", "DATA", "command 0x42", as /verbose names it
    std::uint64_t nSentMs = 0;
    std::uint64_t nReceivedMs = 0;
    std::uint8_t bySent[FEATURE_REPORT_SIZE] = {};
    bool bSetOk = false;
    std::uint8_t byReceived[FEATURE_REPORT_SIZE] = {};
    bool bGetOk = false;
};

// Receives what the device layer and the front ends record. Called from the
// thread of each connection, several at once under /all: an implementation
// guards itself.
class CDeviceRecorder {
public:
    virtual ~CDeviceRecorder() = default;
    virtual void OnWalk(const RECORDED_WALK& walk) = 0;
    virtual void OnExchange(const RECORDED_EXCHANGE& exchange) = 0;
    // A run's verdict: pstrDevice null for a run that found no device,
    // pszResult the /json result name (null from the dialog), strMessage the
    // text shown, without its line end.
    virtual void OnVerdict(const std::string* pstrDevice, const wchar_t* pszResult,
                           const std::wstring& strMessage) = 0;
};

// Installs the process's recorder (null: none). Called on the entry's thread
// while no connection runs; the recorder must outlive its installation.
void InstallDeviceRecorder(CDeviceRecorder* pRecorder);
// The recorder installed now; null when nothing is recorded.
CDeviceRecorder* DeviceRecorder();

// Hands a verdict to the recorder, if one is installed.
void RecordVerdict(const std::string* pstrDevice, const wchar_t* pszResult,
                   const std::wstring& strMessage);
