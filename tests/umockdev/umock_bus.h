// A mocked kernel for the real Linux HID stack: the simulator's device
// models as USB devices in a umockdev testbed. libudev and hidapi, in this
// process or in a child that inherits the testbed, find their sysfs entries
// and hidraw nodes, and the nodes' feature-report ioctls go to the same model
// objects that the simulated bus uses. Pauses are real: a model that leaves
// after RESET leaves the testbed, and comes back after its return delay with
// the identity its flash declares.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/umockdev/testbed_slot.h"

// umockdev's types (GLib headers do not mix with Qt's keywords).
struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;

// What an interface of a testbed device is.
enum class UMOCK_INTERFACE {
    UPDATE,   // the family's update interface: usage 0, 39-byte feature report
    VENDOR,   // a vendor collection of the family that is no update interface
    KEYBOARD, // a boot keyboard
};

// One feature-report ioctl as a node received it.
struct UMOCK_FEATURE_CALL {
    std::uint64_t nTimeMs;         // since the bus was made
    bool bSet;                     // HIDIOCSFEATURE (true) or HIDIOCGFEATURE
    int nDevice;                   // the device model
    int nInterface;                // the interface's number on its device
    std::vector<std::uint8_t> in;  // the caller's buffer as it arrived
    std::vector<std::uint8_t> out; // the buffer handed back (a GET that worked)
    int nResult;                   // what the ioctl returned
    int nErrno;                    // its errno when it failed
};

class CUmockBus {
public:
    CUmockBus();
    ~CUmockBus();
    CUmockBus(const CUmockBus&) = delete;
    CUmockBus& operator=(const CUmockBus&) = delete;

    // Devices, each on the next USB port (1-1, 1-2, ...), with their
    // interfaces numbered in the order given. Each returns the device's index.
    int AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion, const SIM_FAULTS& faults = {},
                  std::vector<UMOCK_INTERFACE> interfaces = {UMOCK_INTERFACE::UPDATE});
    int AddOrvik3(std::uint16_t nVersion);
    int AddOtherVendor(std::uint16_t nVendorId, std::uint16_t nProductId);

    // Puts every device added so far into the testbed.
    void Plug();

    CSimDevice& Device(int nDevice);
    CSimOrvik2& Orvik2(int nDevice);

    // Every feature call so far, in order.
    std::vector<UMOCK_FEATURE_CALL> Record() const;
    // The node of an interface while its device is in the testbed, else "".
    std::string NodeOf(int nDevice, int nInterface) const;
    // The sysfs path of a device's hidraw node ("/sys/devices/.../hidrawN").
    std::string HidrawSysPathOf(int nDevice, int nInterface) const;
    // The sysfs path of the USB interface ("/sys/devices/.../1-2:1.0").
    std::string UsbInterfacePathOf(int nDevice, int nInterface) const;
    // How often a device has been put into the testbed, and when it last was.
    int Arrivals(int nDevice) const;
    std::uint64_t LastArrivalMs(int nDevice) const;
    // The bus's clock: real milliseconds since it was made.
    std::uint64_t NowMs() const;
    // The testbed's folder: a child given it as UMOCKDEV_DIR sees this
    // testbed, whichever this process made last.
    std::string RootDir() const;

    // Lets users other than this process's open the testbed's files (the
    // testbed is made private to its creator); nodes keep their own modes.
    void OpenToOtherUsers();
    // The permission bits of an interface's node.
    void SetNodeMode(int nDevice, int nInterface, mode_t nMode);

private:
    struct NODE;
    struct DEVICE;

    int AddDevice(std::unique_ptr<CSimDevice> pModel, std::vector<UMOCK_INTERFACE> interfaces);
    void PutInTestbed(DEVICE& device);
    void TakeOutOfTestbed(DEVICE& device);
    void OnPresenceChange(int nDevice);
    void RunReturns();

    static int OnIoctl(_UMockdevIoctlBase* pHandler, _UMockdevIoctlClient* pClient, void* pNode);
    void AnswerIoctl(NODE& node, _UMockdevIoctlClient* pClient);

    mutable std::mutex m_mutex;
    // The device paths of this testbed are its own (see CTestbedSlot).
    CTestbedSlot m_slot;
    std::string m_strUsbHost; // /devices/pciB/.../usb1
    _UMockdevTestbed* m_pTestbed = nullptr;
    std::vector<std::unique_ptr<DEVICE>> m_devices;
    std::vector<std::unique_ptr<NODE>> m_nodes; // every node ever made, live or gone
    std::vector<UMOCK_FEATURE_CALL> m_record;
    int m_nNextHidraw = 0;
    int m_nNextHidInstance = 1;
    bool m_bOpenToOthers = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();

    // Returns due at real times, brought about by a thread of their own.
    std::vector<std::pair<std::uint64_t, int>> m_returns;
    std::condition_variable m_returnsChanged;
    bool m_bStopping = false;
    std::thread m_returnThread;
};
