// Another updater's connection to the first device on the bus, for tests of
// the one-updater-per-device rule.
#pragma once

#include <gtest/gtest.h>

#include "device/chid.h"

class COtherUpdater {
public:
    // Knows the device's name, and keeps no handle of it open.
    COtherUpdater() {
        EXPECT_TRUE(m_hid.FindDevice()) << "no device for the other updater";
        m_hid.CloseDeviceHandles();
    }
    int Lock() { return m_hid.LockDevice(); }
    void Unlock() { m_hid.UnlockDevice(); }
    // Whether the device could be had now; lets it go again at once.
    bool DeviceFree() {
        const bool bFree = m_hid.LockDevice() == DEVICE_LOCK_HELD;
        m_hid.UnlockDevice();
        return bFree;
    }

private:
    CHID m_hid;
};
