// The device lock on Linux: an flock on a file of the lock's name in a folder
// every user may write (/run/lock), so that the updaters of two users keep
// off each other's device too.
#pragma once

#include <memory>
#include <string>

#include "platform/hid_host.h"

// Where the lock files are: the folder the Filesystem Hierarchy Standard
// names for lock files of devices shared between programs.
inline constexpr const char* DEVICE_LOCK_FOLDER = "/run/lock";

// Takes the lock file strFolder/strName.lock without waiting, creating it
// (readable by everyone, so any user can take it) when absent. As
// CHidHost::LockDevice: DEVICE_LOCK_HELD with *ppLock holding the file
// open, DEVICE_LOCK_BUSY while another open of it holds the lock (in this
// process or another), DEVICE_LOCK_UNAVAILABLE when the file cannot be
// opened or locked (no such folder, a file there that is not ours to lock).
int TakeLockFile(const std::string& strFolder, const std::string& strName,
                 std::unique_ptr<CDeviceLock>* ppLock);
