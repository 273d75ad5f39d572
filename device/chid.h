// CHID: the connection to an Orvik2 device. Discovery, the feature-report
// exchanges and the download engine all run on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_handle.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "platform/device_lock.h"
#include "platform/hid_host.h"

struct RECORDED_WALK;

// Bytes of each identity text buffer (UTF-16 from the device, then narrowed).
inline constexpr std::uint32_t DEVICE_STRING_SIZE = 100;
// Bytes of the serial number buffer: the 126 UTF-16 code units a USB string
// can hold and a zero unit. A serial is never longer than that.
inline constexpr std::uint32_t DEVICE_SERIAL_SIZE = 254;
inline constexpr std::size_t DEVICE_SERIAL_MAX_UNITS = 126;

// Download states.
inline constexpr int DL_IDLE = 0;
inline constexpr int DL_STARTED = 1;
inline constexpr int DL_SENDING = 2;

// StartDownload results.
inline constexpr int START_NO_IMAGE = -2;
inline constexpr int START_TOO_LARGE = -3;
inline constexpr int START_NOT_ACKNOWLEDGED = -4;
inline constexpr int START_BAD_BLOCK_SIZE = -5;
// The run was asked to stop: no START was sent.
inline constexpr int START_INTERRUPTED = -6;

// DownloadNextBlock results (besides 0 and the device's refusal codes).
inline constexpr int DOWNLOAD_DONE = 7;
inline constexpr int DOWNLOAD_BAD_REPLY = 8;
inline constexpr int DOWNLOAD_NOT_STARTED = -1;

// Composes the diagnostic for a failed step, pszPrefix and the host's error
// text of the calling thread's last failed call, and sends it to the debug
// channel and, after strWhere ("interface 3: "), to /verbose's lines
// (platform/diagnostics.h); nothing else the user sees.
void ReportLastError(const wchar_t* pszPrefix, const std::wstring& strWhere = {});

// Narrows the UTF-16LE text a device left in szText to 8-bit text in place:
// the low byte of each code unit, at most 50 characters, ending before the
// first code unit after the first whose low byte is 0.
void NarrowDeviceString(char (&szText)[DEVICE_STRING_SIZE]);

// The name of the lock that keeps two updaters off one device: named after
// the physical device when the host can tell it, else after the interface.
// Letters, digits and "._%-" only, at most DEVICE_LOCK_NAME_MAX characters.
std::string DeviceLockName(const std::string& strPhysicalKey, const std::string& strInterfaceKey);

// The device type for an IDENTIFY reply: the successor generation when the
// reply says so, otherwise the variant that the product ID names.
int DeviceTypeFromIdentifyReply(const std::uint8_t (&byReply)[FEATURE_REPORT_SIZE], int nProductId);

// A request's command (byte 1, and byte 2 for DATA) as the diagnostics and
// a recording name it: "IDENTIFY", "end of data", "command 0x42".
std::wstring CommandName(std::uint8_t byCommand, std::uint8_t byLength);

// The serial a device left in a buffer of nLength bytes: UTF-16LE code units
// up to the first zero unit or the buffer's end, at most
// DEVICE_SERIAL_MAX_UNITS of them. Wide text as the core holds it (UTF-32
// on Linux); a surrogate that is not half of a pair is kept as it is, so
// that two serials never read alike (the front ends show it by its code).
std::wstring DecodeDeviceSerial(const std::uint8_t* pBuffer, std::uint32_t nLength);

// An attached device of the family that can be updated: it lists an update
// interface.
struct FAMILY_DEVICE {
    // Binds a connection to this device (CHID::m_strWantedDevice).
    std::string strKey;
    // Its serial number string; empty when it has none.
    std::wstring strSerial;
    // The identity of its first family interface listed.
    int nProductId = 0;
    int nVersion = 0;
};

class CHID {
public:
    CHID();
    ~CHID();
    CHID(const CHID&) = delete;
    CHID& operator=(const CHID&) = delete;

    // Walks the present HID interfaces and selects the update interface.
    // Nonzero exactly when this call selected one. The identity fields then
    // hold the identity of the selected interface's own physical device,
    // read from the first family interface listed of that device; when none
    // was selected, that of the first family interface listed.
    int FindDevice();
    // The same walk selecting nothing and holding no handle: every physical
    // device that lists an update interface, once, in the order its first
    // update interface is listed (so the first is the one FindDevice would
    // select), with its serial. Sends no report.
    std::vector<FAMILY_DEVICE> ListDevices();
    // The device of the interface the last search selected, named as
    // ListDevices names it (FAMILY_DEVICE::strKey).
    std::string SelectedDeviceKey() const;
    // Records the identity of the family interface under examination (the
    // first listed of its physical device speaks for the device) and reads
    // its capabilities.
    void ReadDeviceInfo();
    // IDENTIFY exchange and the product-ID rule.
    int QueryDeviceType();
    // One feature-report exchange on m_hDevice: sends byReport as the request
    // and fetches the reply into it, with the pauses and cleared bytes of the
    // command in byte 1. The only way the device is spoken to.
    void Exchange(std::uint8_t (&byReport)[FEATURE_REPORT_SIZE]);

    // The download engine. StartDownload loads the image for nType and sends
    // START: 0 when the transfer is open, else a START_ code (the engine is
    // then idle, except after START_NO_IMAGE and START_INTERRUPTED, which
    // change nothing).
    int StartDownload(int nType);
    // Sends the next block: 0 while blocks remain; DOWNLOAD_DONE after the
    // last block, end of data and RESET; DOWNLOAD_BAD_REPLY, the device's
    // refusal code (signed byte) or DOWNLOAD_NOT_STARTED otherwise.
    int DownloadNextBlock();

    // Keeps other updaters off the selected device for one conversation,
    // until UnlockDevice, the next selection or the connection's end:
    // DEVICE_LOCK_HELD, also when this connection holds it already;
    // DEVICE_LOCK_BUSY when another updater has it; DEVICE_LOCK_UNAVAILABLE
    // when it cannot be locked, with *pstrReason set (a host without a lock
    // seam included). Nothing may be sent unless held. Call after FindDevice
    // has selected an interface.
    int LockDevice(std::wstring* pstrReason = nullptr);
    void UnlockDevice();
    // Closes the handles of the selected interface: after RESET the device
    // restarts, and open handles would keep its old device object alive.
    void CloseDeviceHandles();

    // Identity and discovery.
    char m_szProduct[DEVICE_STRING_SIZE];
    char m_szManufacturer[DEVICE_STRING_SIZE];
    int m_nVersion;
    int m_nVendorId;
    int m_nProductId;
    std::uint32_t m_nBytesRemaining;
    std::uint32_t m_nImageSize;
    std::uint8_t m_byUsageStatus;
    HID_CAPS m_Caps;
    std::unique_ptr<std::uint8_t[]> m_pDetail;
    std::uint32_t m_nDetailSize;
    // Closed when the walk moves on, unless the interface is selected.
    CHidHandle m_hCandidate;
    HID_SET m_hDevInfo;
    HID_HANDLE m_hControl;
    HID_HANDLE m_hDevice;
    std::uint32_t m_nInputReportLength;
    std::uint32_t m_nOutputReportLength;
    // Download engine.
    std::uint32_t m_nBlockSize;
    std::uint32_t m_nCapacity;
    std::int32_t m_nOffset;
    int m_nState;
    std::unique_ptr<std::uint8_t[]> m_pImage;
    const std::uint8_t* m_pReadPos;
    HID_ATTRIBUTES m_Attributes;
    int m_nMatchedProductId;
    // The host's name of the update interface that the last enumeration
    // which selected one selected (InterfaceKey): after a reset the front
    // ends judge only the device they updated.
    std::string m_strInterfaceKey;
    // When not empty, enumerations consider only the interface of that key
    // (m_strInterfaceKey: a front end waiting for the device it updated);
    // empty: any.
    std::string m_strWantedInterface;
    // When not empty, enumerations consider only the interfaces of the
    // physical device of that key (FAMILY_DEVICE::strKey): one connection
    // per device when several are updated at once; empty: any.
    std::string m_strWantedDevice;
    // True while the host is asked to stay awake for an open transfer.
    bool m_bKeepAwake;
    // True while OpenTransfers counts this connection's transfer.
    bool m_bTransferOpen;
    // The physical device of the interface that the last enumeration which
    // selected one selected (PhysicalDeviceKey); empty when the host cannot
    // tell.
    std::string m_strPhysicalKey;
    // Held from LockDevice to UnlockDevice.
    std::unique_ptr<CDeviceLock> m_pDeviceLock;
    // The detail record of the interface that the last enumeration which
    // selected one selected: what the device lock names.
    std::vector<std::uint8_t> m_selectedDetail;

private:
    // The identity of one physical device, as the first family interface
    // listed of it gave it in this enumeration.
    struct DEVICE_IDENTITY {
        std::string strPhysicalKey; // the host's name of the device; empty: unknown
        int nProductId;
        int nVersion;
        char szManufacturer[DEVICE_STRING_SIZE];
        char szProduct[DEVICE_STRING_SIZE];
        std::wstring strSerial; // read only by a listing
    };
    // The identity of the device of the interface under examination: the
    // one recorded for its physical device, or its own, recorded now.
    const DEVICE_IDENTITY& IdentityOfCandidate();
    void TakeIdentity(const DEVICE_IDENTITY& identity);

    // This enumeration's devices, in the order their first family interface
    // was listed, and the index of the candidate's device among them.
    std::vector<DEVICE_IDENTITY> m_identities;
    std::size_t m_nCandidateIdentity;
    // Whether the capabilities of the interface under examination were read.
    bool m_bCapsRead = false;
    // The record of the walk under way while /record records; null otherwise.
    RECORDED_WALK* m_pWalkRecord = nullptr;

    // What a walk's user does at each update interface it meets, its handle
    // open in m_hCandidate; strName and strIdentity name it for /verbose
    // ("interface 3: ", "vendor 0x..., product ..."; empty without it). True
    // selects it and ends the walk.
    using UPDATE_INTERFACE_VISITOR =
        std::function<bool(const std::wstring& strName, const std::wstring& strIdentity)>;
    // The walk of FindDevice and ListDevices: one snapshot of the present
    // interfaces, in its order, up to the update interface that
    // onUpdateInterface selects or the snapshot's end. With bReadSerials
    // each device's identity carries its serial. Returns how many interfaces
    // it looked at.
    std::uint32_t Walk(bool bReadSerials, const UPDATE_INTERFACE_VISITOR& onUpdateInterface);
    // Examines the interface at nIndex (detail, open, attributes, identity,
    // capabilities); true when onUpdateInterface selected it.
    bool ExamineInterface(std::uint32_t nIndex, bool bReadSerials,
                          const UPDATE_INTERFACE_VISITOR& onUpdateInterface);
    // Adds the family interface under examination, at nIndex, to the walk's
    // record, with what the host tells of it: the recording's own reads.
    void RecordCandidate(std::uint32_t nIndex);
    // Makes the update interface under examination the connection's: its
    // device's identity, m_hDevice, m_hControl and the keys.
    void SelectCandidate(const std::wstring& strName, const std::wstring& strIdentity);
    // Adds the device of the update interface under examination to
    // devices, unless it is there already.
    void ListCandidate(std::vector<FAMILY_DEVICE>& devices);
    // The key of the physical device that the interface under examination
    // belongs to: the host's name of it, or, where the host cannot tell, the
    // interface's own (it is a device of its own).
    std::string CandidateDeviceKey();
    void SetKeepAwake(bool bAwake);
    // Ends the transfer: idle, image copy released, host may sleep again,
    // no longer counted as open.
    int EndTransfer(int nResult);
    void CloseTransfer();
};
