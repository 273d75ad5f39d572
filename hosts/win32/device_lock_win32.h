// The device lock on Windows: a named mutex in the Global\ namespace, so
// that updaters in every session (a user's dialog, a script run as SYSTEM)
// keep off each other's device.
#pragma once

#include <memory>
#include <string>

#include "platform/device_lock.h"

// The object's name for a lock name: Global\ and the name, which has no
// backslash (DeviceLockName's characters).
std::wstring DeviceMutexName(const std::string& strName);

// As CDeviceLocks::Lock for the lock strName. The mutex exists exactly
// while an updater holds it, so one that exists already is held:
// DEVICE_LOCK_BUSY, whichever process (this one included) holds it, also
// when its creator's security keeps this process from opening it. Any other
// failure (an object of another type under the name, no Global\ namespace)
// is DEVICE_LOCK_UNAVAILABLE with the object's name and the system's text.
int TakeDeviceMutex(const std::string& strName, std::unique_ptr<CDeviceLock>* ppLock,
                    std::wstring* pstrReason);

class CWin32DeviceLocks : public CDeviceLocks {
public:
    // The mutex of the target's name; the detail record is not needed.
    int Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
             std::wstring* pstrReason) override;
};
