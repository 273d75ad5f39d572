// The device lock seam: one updater per physical device, whichever process,
// session or user it runs in. Implemented by the Win32 host (a named mutex
// in the Global\ namespace), the Linux host (flock on the update
// interface's hidraw node) and the simulator (within the process).
//
// Contract: a lock is taken without waiting, before the first report of a
// conversation with the device, and released when its holder is destroyed,
// after the conversation's last report. Every call may come from any
// thread. The lock fails closed: whatever the host cannot lock is
// DEVICE_LOCK_UNAVAILABLE with its reason, never held and never busy, and
// the device is not spoken to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// What Lock found.
inline constexpr int DEVICE_LOCK_HELD = 0;        // the caller holds the device now
inline constexpr int DEVICE_LOCK_BUSY = 1;        // another holder has it
inline constexpr int DEVICE_LOCK_UNAVAILABLE = 2; // it cannot be locked; nothing is held
// Longest lock name: fits a file name and a kernel object's name.
inline constexpr std::size_t DEVICE_LOCK_NAME_MAX = 120;

// The device to lock, as the enumeration that selected its update
// interface names it.
struct DEVICE_LOCK_TARGET {
    // The same for every updater of one physical device: letters, digits
    // and "._%-", at most DEVICE_LOCK_NAME_MAX characters.
    std::string strName;
    // The update interface's detail record (CHidHost::GetDetail), opaque
    // but to the host that made it; nDetailSize bytes.
    const void* pDetail = nullptr;
    std::uint32_t nDetailSize = 0;
};

// A hold on a device that Lock granted. Destroying it releases the lock;
// it must not outlive the CDeviceLocks that granted it.
class CDeviceLock {
public:
    virtual ~CDeviceLock() = default;
};

class CDeviceLocks {
public:
    virtual ~CDeviceLocks() = default;
    // Takes the lock of the target's device without waiting.
    // DEVICE_LOCK_HELD with *ppLock set; DEVICE_LOCK_BUSY while any holder,
    // in this process or another, has it; DEVICE_LOCK_UNAVAILABLE when it
    // cannot be had, with *pstrReason saying why in a few words (the
    // system's error text where there is one). *ppLock is left empty unless
    // held; *pstrReason is untouched unless unavailable.
    virtual int Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
                     std::wstring* pstrReason) = 0;
};
