// Construction and lifetime of the device connection.
#include "device/chid.h"

#include "device/open_transfers.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

CHID::CHID()
    : m_szProduct{}, m_szManufacturer{}, m_nVersion(0), m_nVendorId(0), m_nProductId(0),
      m_nBytesRemaining(0), m_nImageSize(0), m_byUsageStatus(0xFF), m_Caps{}, m_pDetail(),
      m_nDetailSize(0), m_hCandidate(), m_hDevInfo(HID_SET_NONE), m_hControl(HID_HANDLE_NONE),
      m_hDevice(HID_HANDLE_NONE), m_nInputReportLength(0), m_nOutputReportLength(0),
      m_nBlockSize(0), m_nCapacity(0), m_nOffset(0), m_nState(DL_IDLE), m_pImage(),
      m_pReadPos(nullptr), m_Attributes{}, m_nMatchedProductId(0), m_bKeepAwake(false),
      m_bTransferOpen(false), m_nCandidateIdentity(0) {}

CHID::~CHID() {
    SetKeepAwake(false);
    CloseTransfer();
    CloseDeviceHandles();
    UnlockDevice();
}

void CHID::CloseDeviceHandles() {
    CHidHost* pHid = HostServices().pHid;
    if (pHid == nullptr) {
        return;
    }
    for (HID_HANDLE* phHeld : {&m_hDevice, &m_hControl}) {
        if (*phHeld != HID_HANDLE_NONE && *phHeld != HID_INVALID_HANDLE) {
            pHid->Close(*phHeld);
        }
        *phHeld = HID_HANDLE_NONE;
    }
}

void CHID::SetKeepAwake(bool bAwake) {
    if (m_bKeepAwake == bAwake) {
        return;
    }
    m_bKeepAwake = bAwake;
    if (CPower* pPower = HostServices().pPower) {
        pPower->KeepSystemAwake(bAwake);
    }
}

int CHID::EndTransfer(int nResult) {
    m_nState = DL_IDLE;
    m_pImage.reset();
    m_pReadPos = nullptr;
    SetKeepAwake(false);
    CloseTransfer();
    return nResult;
}

void CHID::CloseTransfer() {
    if (m_bTransferOpen) {
        m_bTransferOpen = false;
        OpenTransfers().Close();
    }
}

int CHID::LockDevice(std::wstring* pstrReason) {
    if (m_pDeviceLock) {
        return DEVICE_LOCK_HELD;
    }
    int nResult = DEVICE_LOCK_UNAVAILABLE;
    std::wstring strReason;
    CDeviceLocks* pLocks = HostServices().pLocks;
    if (pLocks == nullptr) {
        strReason = L"this host has no device lock";
    } else if (m_selectedDetail.empty()) {
        strReason = L"no device selected";
    } else {
        const DEVICE_LOCK_TARGET target{DeviceLockName(m_strPhysicalKey, m_strInterfaceKey),
                                        m_selectedDetail.data(),
                                        static_cast<std::uint32_t>(m_selectedDetail.size())};
        nResult = pLocks->Lock(target, &m_pDeviceLock, &strReason);
    }
    const std::wstring strLock =
        L"device lock " + DiagnosticText(DeviceLockName(m_strPhysicalKey, m_strInterfaceKey)) +
        L": ";
    if (nResult == DEVICE_LOCK_HELD && m_pDeviceLock) {
        Diagnose(strLock + L"held");
        return nResult;
    }
    m_pDeviceLock.reset();
    if (nResult == DEVICE_LOCK_BUSY) {
        Diagnose(strLock + L"another updater holds it; nothing is sent");
        return nResult;
    }
    // Whatever else a host says, the device is not held: it is not spoken to.
    if (strReason.empty()) {
        strReason = L"the host gave no reason";
    }
    Diagnose(strLock + L"cannot be had (" + strReason + L"); nothing is sent");
    if (pstrReason != nullptr) {
        *pstrReason = strReason;
    }
    return DEVICE_LOCK_UNAVAILABLE;
}

void CHID::UnlockDevice() {
    if (m_pDeviceLock) {
        Diagnose(L"device lock released");
    }
    m_pDeviceLock.reset();
}
