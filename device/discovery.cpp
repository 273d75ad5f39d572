// Discovery: the walk over the present HID interfaces that selects the
// device's update interface and records its identity.
#include <new>

#include "device/chid.h"
#include "platform/host.h"

namespace {

bool IsFamilyProduct(std::uint16_t nProductId) {
    return nProductId == PRODUCT_ID_A || nProductId == PRODUCT_ID_B;
}

bool IsOpen(HID_HANDLE hHandle) {
    return hHandle != HID_HANDLE_NONE && hHandle != HID_INVALID_HANDLE;
}

} // namespace

int CHID::FindDevice() {
    CHidHost& hid = HidHost();

    m_pDetail.reset();
    m_nDetailSize = 0;
    m_hCandidate = HID_HANDLE_NONE;
    m_byUsageStatus = 0xFF;
    int bFound = 0;
    m_nVendorId = 0;
    m_nProductId = 0;
    m_nVersion = 0;

    m_hDevInfo = hid.OpenSet();
    for (std::uint32_t nIndex = 0; m_hDevInfo != HID_SET_NONE && !bFound; ++nIndex) {
        if (!hid.EnumInterface(m_hDevInfo, nIndex)) {
            break;
        }
        bFound = ExamineInterface(nIndex) ? 1 : 0;
        m_hCandidate = HID_HANDLE_NONE;
        m_pDetail.reset();
        m_nDetailSize = 0;
    }

    hid.CloseSet(m_hDevInfo);
    m_hDevInfo = HID_SET_NONE;
    return bFound;
}

bool CHID::ExamineInterface(std::uint32_t nIndex) {
    CHidHost& hid = HidHost();

    // An interface whose detail record cannot be had is skipped.
    const std::uint32_t nSize = hid.GetDetailSize(m_hDevInfo, nIndex);
    if (nSize == 0) {
        ReportLastError(L"SetupDiGetDeviceInterfaceDetail: ");
        return false;
    }
    m_pDetail.reset(new (std::nothrow) std::uint8_t[nSize]);
    if (!m_pDetail) {
        return false;
    }
    m_nDetailSize = nSize;
    if (!hid.GetDetail(m_hDevInfo, nIndex, m_pDetail.get(), m_nDetailSize)) {
        ReportLastError(L"SetupDiGetDeviceInterfaceDetail: ");
        return false;
    }

    m_hCandidate = hid.Open(m_pDetail.get(), m_nDetailSize);
    if (m_hCandidate == HID_INVALID_HANDLE) {
        ReportLastError(L"CreateFile: ");
        return false;
    }

    m_Attributes.Size = HID_ATTRIBUTES_SIZE;
    if (!hid.GetAttributes(m_hCandidate, &m_Attributes)) {
        hid.Close(m_hCandidate);
        return false;
    }
    if (m_Attributes.VendorID != DEVICE_VENDOR_ID || !IsFamilyProduct(m_Attributes.ProductID)) {
        hid.Close(m_hCandidate);
        return false;
    }
    // While a front end waits for the device it updated, another family
    // interface is passed over like another vendor's: neither its identity
    // nor its handle may stand for the updated device.
    if (!m_strWantedKey.empty() &&
        hid.InterfaceKey(m_pDetail.get(), m_nDetailSize) != m_strWantedKey) {
        hid.Close(m_hCandidate);
        return false;
    }

    m_nMatchedProductId = m_Attributes.ProductID;
    ReadDeviceInfo();
    if (m_byUsageStatus != 0) {
        hid.Close(m_hCandidate);
        return false;
    }

    // Selected. The handles of an earlier selection are never used again.
    CloseHeldHandles();
    m_hDevice = m_hCandidate;
    m_strDeviceKey = hid.InterfaceKey(m_pDetail.get(), m_nDetailSize);
    m_hControl = hid.Open(m_pDetail.get(), m_nDetailSize);
    if (!IsOpen(m_hControl)) {
        ReportLastError(L"CreateFile Control: ");
    }
    return true;
}

void CHID::ReadDeviceInfo() {
    CHidHost& hid = HidHost();

    if (m_nVendorId == 0) {
        m_nVendorId = DEVICE_VENDOR_ID;
        m_nProductId = m_nMatchedProductId;
        m_nVersion = m_Attributes.VersionNumber;

        if (hid.GetManufacturerString(m_hCandidate, m_szManufacturer, DEVICE_STRING_SIZE)) {
            NarrowDeviceString(m_szManufacturer);
        } else {
            m_szManufacturer[0] = 0;
        }
        if (hid.GetProductString(m_hCandidate, m_szProduct, DEVICE_STRING_SIZE)) {
            NarrowDeviceString(m_szProduct);
        } else {
            m_szProduct[0] = 0;
        }
    }

    if (hid.GetCaps(m_hCandidate, &m_Caps) && m_Caps.Usage == 0) {
        m_byUsageStatus = 0;
        m_nInputReportLength = m_Caps.InputReportByteLength;
        m_nOutputReportLength = m_Caps.OutputReportByteLength;
    } else {
        m_byUsageStatus = 0xFF;
    }
}
