// The device lock on Linux: the device is the lock. An flock on the update
// interface's hidraw node, so only a user who may open the device can hold
// it, and every updater of it, in any session, finds the one holder.
#pragma once

#include <memory>
#include <string>

#include "hosts/linux/lock_file.h"
#include "platform/device_lock.h"

// Takes flock(LOCK_EX | LOCK_NB) on the node strPath (/dev/hidrawN), opened
// read-only and closed on exec: DEVICE_LOCK_HELD with *ppLock holding it
// open; DEVICE_LOCK_BUSY while another open of it, in this process or
// another, holds it; DEVICE_LOCK_UNAVAILABLE with *pstrReason when the node
// cannot be opened, is not a device, or cannot be locked.
int LockHidrawNode(const std::string& strPath, std::unique_ptr<CDeviceLock>* ppLock,
                   std::wstring* pstrReason);

class CHidrawDeviceLocks : public CDeviceLocks {
public:
    // strOldFolder: where 1.1.0 kept its lock files; empty: none is taken.
    explicit CHidrawDeviceLocks(std::string strOldFolder = DEVICE_LOCK_FOLDER);
    // The node of the target's detail record (CHidapiHost's), as
    // LockHidrawNode. Once it is held, the 1.1.0 lock file of the target's
    // name is taken as well, without waiting, so that a 1.1.0 updater keeps
    // off the device while this one has it. That file is an addition only:
    // held by another, missing or planted, it never refuses the device, or
    // any user could keep every update off.
    int Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
             std::wstring* pstrReason) override;

private:
    std::string m_strOldFolder;
};
