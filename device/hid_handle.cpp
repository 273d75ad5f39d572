#include "device/hid_handle.h"

#include "platform/host.h"

CHidHandle::~CHidHandle() {
    Reset();
}

void CHidHandle::Reset(HID_HANDLE hHandle) {
    CHidHost* pHid = HostServices().pHid;
    if (m_hHandle != HID_HANDLE_NONE && m_hHandle != HID_INVALID_HANDLE && pHid != nullptr) {
        pHid->Close(m_hHandle);
    }
    m_hHandle = hHandle;
}

HID_HANDLE CHidHandle::Release() {
    const HID_HANDLE hHandle = m_hHandle;
    m_hHandle = HID_HANDLE_NONE;
    return hHandle;
}
