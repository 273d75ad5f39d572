// An interface handle of the HID host that closes itself: the candidate of
// a walk, which only a selection keeps.
#pragma once

#include "platform/hid_host.h"

class CHidHandle {
public:
    CHidHandle() = default;
    // Closes the handle it holds.
    ~CHidHandle();
    CHidHandle(const CHidHandle&) = delete;
    CHidHandle& operator=(const CHidHandle&) = delete;

    // Reads as the handle it holds: HID_HANDLE_NONE, HID_INVALID_HANDLE
    // (an open that failed) or an open handle.
    operator HID_HANDLE() const { return m_hHandle; }
    // Closes the handle it holds, if open, and holds hHandle instead.
    void Reset(HID_HANDLE hHandle = HID_HANDLE_NONE);
    // Gives the handle up unclosed; holds none after.
    HID_HANDLE Release();

private:
    HID_HANDLE m_hHandle = HID_HANDLE_NONE;
};
