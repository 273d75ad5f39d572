// The simulated HID bus: interfaces in enumeration order, each belonging to
// a device model. A model answers the feature reports as its firmware would;
// the bus records every feature call and counts open handles. The host's
// calls and the record may come from several threads at once; a test sets
// the bus up (devices, interfaces, faults) while no other thread uses it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/sim/sim_device.h"
#include "platform/clock.h"
#include "platform/hid_host.h"

// A clock whose pauses take no real time. With one thread a pause moves the
// clock on at once; with several (AddPausingThread), a pause waits until
// every thread taking part is paused, then the clock moves to the earliest
// wake time among them and the thread due then goes on. The threads taking
// part run one at a time, so a run goes the same way however the system
// schedules them: of several due at one time, the one that paused first
// goes first, and threads that begin side by side go in order of place.
class CVirtualClock : public CClock {
public:
    void Pause(std::uint32_t nMilliseconds) override;
    std::uint64_t NowMs() override;
    LOCAL_TIME LocalTime() override; // the start time set below plus NowMs()
    void AddPausingThread() override;
    void BeginPausingThread(std::size_t nPlace) override;
    void RemovePausingThread() override;
    void SetLocalStart(const LOCAL_TIME& start);
    // Moves the clock on from outside the threads that pause on it.
    void Advance(std::uint64_t nMilliseconds);

private:
    // A thread in Pause: when it is due, then whether it is beginning (those
    // go first, by place), then the order in which it paused.
    struct WAKE {
        std::uint64_t nWakeMs;
        bool bPaused;
        std::uint64_t nOrder;
        bool operator<(const WAKE& other) const {
            return std::tie(nWakeMs, bPaused, nOrder) <
                   std::tie(other.nWakeMs, other.bPaused, other.nOrder);
        }
    };
    void WaitTurn(std::unique_lock<std::mutex>& lock, const WAKE& wake);
    void LetNextGo();

    std::mutex m_lock;
    std::condition_variable m_turnGiven;
    std::uint64_t m_nNowMs = 0;
    LOCAL_TIME m_start{2016, 7, 4, 9, 5, 3};
    int m_nThreads = 1;
    std::uint64_t m_nPauses = 0;
    // Each thread in Pause, by its turn; set true when it may go on.
    std::multimap<WAKE, bool*> m_waiting;
};

// One feature call as the bus saw it.
struct SIM_FEATURE_CALL {
    std::uint64_t nTimeMs; // clock's NowMs() at the call
    bool bSet;             // SetFeature (true) or GetFeature (false)
    int nDevice;           // index of the device model on the bus
    SIM_REPORT buffer;     // the buffer after the call
    bool bOk = false;      // what the call returned
    int nInterface = -1;   // position of the interface on the bus; -1: no open handle
    HID_HANDLE hDevice = HID_HANDLE_NONE; // the handle the call came on
};

// A test's own firmware for one device: answers each get-feature of it in
// place of the model. pBuffer holds what the caller passed; the hook writes
// the reply into it and returns true, or returns false for no reply (the
// buffer stays as the caller passed it). Called with the bus held: it may
// not call the bus.
using SIM_REPLY_HOOK = std::function<bool(std::uint8_t* pBuffer)>;

// Faults of an Orvik2 model; each is off by default.
struct SIM_FAULTS {
    std::optional<std::uint32_t> nRefuseBlock{}; // DATA block K answered with...
    std::uint8_t byRefuseStatus = 0;             // ...this status
    std::optional<std::uint32_t> nBadReplyBlock{};
    std::optional<std::uint32_t> nNoReplyBlock{};
    std::optional<std::uint32_t> nUnplugBlock{};
    bool bStartNak = false;
    std::optional<std::uint16_t> nBlockSize{}; // START reply (default 32)
    std::optional<std::uint16_t> nCapacity{};  // START reply (default 6144)
    std::optional<std::uint8_t> byEodStatus{};
    bool bNoReturn = false;
    std::optional<std::uint16_t> nReturnVersion{};
    std::optional<std::uint32_t> nReturnDelayMs{}; // default 1500

    // START / the end of data is taken, and its reply never comes.
    bool bStartNoReply = false;
    bool bEodNoReply = false;
    // The end-of-data reply has a garbled command byte.
    bool bEodBadReply = false;
    // Every reply byte the protocol leaves undefined carries SIM_REPLY_NOISE,
    // as a firmware that never clears its report buffer would send.
    bool bReplyNoise = false;
};

// One HID interface on the bus. Its identity (vendor, product, version,
// strings) is its device's; the rest is the interface's own and may be
// changed by a test at any time.
struct SIM_INTERFACE {
    int nDevice = -1;
    std::uint16_t nUsage = 0;
    std::uint16_t nUsagePage = 1;
    std::uint16_t nInputReportLength = 0;
    std::uint16_t nOutputReportLength = 0;
    std::uint16_t nFeatureReportLength = SIM_REPORT_SIZE;
    bool bNoDetail = false;     // GetDetail fails
    bool bNoDetailSize = false; // GetDetailSize reports 0
    bool bRefuseOpen = false;   // every open fails
    bool bNoAttributes = false; // GetAttributes fails
    bool bNoCaps = false;       // GetCaps fails
    // GetString fails for the manufacturer / product / serial number.
    bool bNoManufacturer = false;
    bool bNoProduct = false;
    bool bNoSerialNumber = false;
    bool bNoDeviceKey = false; // PhysicalDeviceKey cannot tell its device
    // The host's names of the interface (InterfaceKey) and of its device
    // (PhysicalDeviceKey) in place of the bus's own: a replayed device keeps
    // the names its recording gave.
    std::optional<std::string> strKey{};
    std::optional<std::string> strDeviceKey{};
    // Opens of this path, counted from 1, that fail; e.g. {2} makes the
    // second open fail.
    std::vector<std::uint32_t> failOpens;
    // Opens of this path that may be held at once; -1 for any number.
    int nMaxOpen = -1;
    std::uint32_t nOpens = 0; // opens attempted so far
    // What this interface reports in place of its device's identity: a
    // device whose interfaces disagree, so that a test can tell which one
    // was read. An empty serial is none.
    std::optional<std::uint16_t> nVendorId{};
    std::optional<std::uint16_t> nProductId{};
    std::optional<std::uint16_t> nVersion{};
    std::optional<std::u16string> strManufacturer{};
    std::optional<std::u16string> strProduct{};
    std::optional<std::u16string> strSerialNumber{};
};

class CSimOrvik2;

class CSimBus : public CHidHost {
public:
    explicit CSimBus(CClock& clock);
    ~CSimBus() override;

    // Devices, listed in the order they are added. Each returns the index of
    // the device on the bus.
    int AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion);
    int AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion, const SIM_FAULTS& faults);
    int AddOrvik3(std::uint16_t nVersion);
    int AddOtherVendor(std::uint16_t nVendorId, std::uint16_t nProductId, std::uint16_t nUsage);
    // Any model; the bus lists one interface of the given usage for it.
    int AddDevice(std::unique_ptr<CSimDevice> pDevice, std::uint16_t nUsage);
    // A further interface of device nDevice, listed after everything on the
    // bus so far. Returns its position.
    int AddInterface(int nDevice, std::uint16_t nUsage);

    CSimDevice& Device(int nDevice);
    // Device nDevice as the Orvik2 model it must be.
    CSimOrvik2& Orvik2(int nDevice);
    int DeviceCount() const;

    // Interfaces by position in enumeration order (whether present or not).
    SIM_INTERFACE& Interface(int nPosition);
    int InterfaceCount() const;

    // Every feature call so far, in order.
    const std::vector<SIM_FEATURE_CALL>& Record() const;
    // Empties this record and the one of the opens (OpenRecord).
    void ClearRecord();
    // Called after each feature call is recorded (the trace file).
    void SetCallObserver(std::function<void(const SIM_FEATURE_CALL&)> observer);
    // Handles opened and not yet closed.
    int OpenHandleCount() const;
    // Snapshots taken and not yet released.
    int OpenSetCount() const;
    // Close calls for a handle that was not open (closed twice, never opened).
    int BadCloseCount() const;
    // The position of the interface behind each successful open, in order.
    std::vector<int> OpenRecord() const;
    // The position of the interface a handle is open on; -1 when it is not
    // open.
    int InterfaceOf(HID_HANDLE hDevice) const;

    // Device nDevice's replies come from the hook (none: from its model).
    // Its set-feature requests are then taken, not passed to the model.
    void SetReplyHook(int nDevice, SIM_REPLY_HOOK hook);
    // Every snapshot fails from now on, as a host whose HID class cannot be
    // listed (true), or succeeds again (false).
    void RefuseSnapshots(bool bRefuse);
    // The text LastErrorText gives this thread next, as a failed call of
    // the host's own would leave it.
    void SetLastErrorText(const std::wstring& strText);

    // CHidHost.
    const char* Name() const override { return "sim"; }
    HID_SET OpenSet() override;
    void CloseSet(HID_SET hSet) override;
    bool EnumInterface(HID_SET hSet, std::uint32_t nIndex) override;
    std::uint32_t GetDetailSize(HID_SET hSet, std::uint32_t nIndex) override;
    bool GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) override;
    std::string InterfaceKey(const void* pDetail, std::uint32_t nSize) override;
    std::string PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) override;
    HID_HANDLE Open(const void* pDetail, std::uint32_t nSize) override;
    void Close(HID_HANDLE hDevice) override;
    bool GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) override;
    // False for a serial number that is empty.
    bool GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                   std::uint32_t nLength) override;
    bool GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) override;
    bool SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    bool GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) override;
    std::wstring LastErrorText() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
