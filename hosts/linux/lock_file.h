// The device lock of 1.1.0: an flock on a file of the lock's name in a
// folder every user may write (/run/lock). Any user can hold such a file, so
// it no longer decides anything: it is taken beside the node's lock for one
// release, so that a 1.1.0 updater keeps off a device this one holds, and
// goes in the release after (docs/RELEASE-NOTES.md).
#pragma once

#include <memory>
#include <string>

#include "platform/device_lock.h"

// Where the lock files are: the folder the Filesystem Hierarchy Standard
// names for lock files of devices shared between programs.
inline constexpr const char* DEVICE_LOCK_FOLDER = "/run/lock";

// Takes the lock file strFolder/strName.lock without waiting, creating it
// (readable by everyone, so any user can take it) when absent:
// DEVICE_LOCK_HELD with *ppLock holding the file open, DEVICE_LOCK_BUSY while another open of it
// holds the lock (in this process or another), DEVICE_LOCK_UNAVAILABLE when the file cannot be
// opened or locked (no such folder, a file there that is not ours to lock).
int TakeLockFile(const std::string& strFolder, const std::string& strName,
                 std::unique_ptr<CDeviceLock>* ppLock);
