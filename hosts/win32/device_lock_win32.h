// The device lock on Windows: a named mutex in the Global\ namespace, so
// that updaters in every session (a user's dialog, a script run as SYSTEM)
// keep off each other's device.
#pragma once

#include <memory>
#include <string>

#include "platform/hid_host.h"

// The object's name for a lock name: Global\ and the name, which has no
// backslash (DeviceLockName's characters).
std::wstring DeviceMutexName(const std::string& strName);

// As CHidHost::LockDevice. The mutex exists exactly while an updater holds
// it, so one that exists already is held: DEVICE_LOCK_BUSY, whichever
// process (this one included) holds it, also when its creator's security
// keeps this process from opening it.
int TakeDeviceMutex(const std::string& strName, std::unique_ptr<CDeviceLock>* ppLock);
