// Discovery: the walk over the present HID interfaces that selects the
// device's update interface and records its identity.
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "device/chid.h"
#include "device/device_recorder.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

namespace {

bool IsFamilyProduct(std::uint16_t nProductId) {
    return nProductId == PRODUCT_ID_A || nProductId == PRODUCT_ID_B;
}

// "interface 3: ", as the diagnostics name the interface at index 3.
std::wstring InterfaceName(std::uint32_t nIndex) {
    return L"interface " + std::to_wstring(nIndex) + L": ";
}

bool IsOpen(HID_HANDLE hHandle) {
    return hHandle != HID_HANDLE_NONE && hHandle != HID_INVALID_HANDLE;
}

// A physical device by the host's name of it, or, where the host cannot
// tell, by its interface's own (it is a device of its own).
std::string DeviceKeyOf(const std::string& strPhysicalKey, const std::string& strInterfaceKey) {
    return strPhysicalKey.empty() ? "interface " + strInterfaceKey : "device " + strPhysicalKey;
}

} // namespace

int CHID::FindDevice() {
    bool bSelected = false;
    const std::uint32_t nLooked = Walk(
        false, [this, &bSelected](const std::wstring& strName, const std::wstring& strIdentity) {
            SelectCandidate(strName, strIdentity);
            bSelected = true;
            return true;
        });
    if (bSelected) {
        Diagnose(L"search: interface " + std::to_wstring(nLooked - 1) + L" selected");
    } else {
        Diagnose(L"search: " + std::to_wstring(nLooked) +
                 L" interfaces looked at, no update interface among them");
    }
    return bSelected ? 1 : 0;
}

std::vector<FAMILY_DEVICE> CHID::ListDevices() {
    std::vector<FAMILY_DEVICE> devices;
    const std::uint32_t nLooked =
        Walk(true, [this, &devices](const std::wstring& strName, const std::wstring& strIdentity) {
            ListCandidate(devices);
            Diagnose(strName + strIdentity + L": an update interface, of " +
                     DiagnosticText(CandidateDeviceKey()));
            return false;
        });
    Diagnose(L"listing: " + std::to_wstring(nLooked) + L" interfaces looked at, " +
             std::to_wstring(devices.size()) + L" devices with an update interface");
    return devices;
}

std::uint32_t CHID::Walk(bool bReadSerials, const UPDATE_INTERFACE_VISITOR& onUpdateInterface) {
    CHidHost& hid = HidHost();

    m_pDetail.reset();
    m_nDetailSize = 0;
    m_hCandidate.Reset();
    m_byUsageStatus = 0xFF;
    m_nVendorId = 0;
    m_nProductId = 0;
    m_nVersion = 0;
    m_identities.clear();

    CDeviceRecorder* pRecorder = DeviceRecorder();
    RECORDED_WALK record;
    if (pRecorder != nullptr) {
        record.nStartMs = DiagnosticsMs();
        record.bListing = bReadSerials;
        // Before this walk's selection changes it.
        if (!m_strWantedDevice.empty()) {
            record.strBy = m_strWantedDevice;
        } else if (!m_strInterfaceKey.empty()) {
            record.strBy = SelectedDeviceKey();
        }
        m_pWalkRecord = &record;
    }

    // Several connections may walk at once, each its own snapshot: a host
    // keeps what it knows of a snapshot with the snapshot.
    m_hDevInfo = hid.OpenSet();
    if (m_hDevInfo == HID_SET_NONE) {
        Diagnose(L"search: no list of the HID interfaces: " + HidHost().LastErrorText());
    }
    std::uint32_t nIndex = 0;
    bool bSelected = false;
    for (; m_hDevInfo != HID_SET_NONE && !bSelected; ++nIndex) {
        if (!hid.EnumInterface(m_hDevInfo, nIndex)) {
            break;
        }
        bSelected = ExamineInterface(nIndex, bReadSerials, onUpdateInterface);
        // A handle the selection did not take is closed here.
        m_hCandidate.Reset();
        m_pDetail.reset();
        m_nDetailSize = 0;
    }

    if (pRecorder != nullptr) {
        record.bSnapshot = m_hDevInfo != HID_SET_NONE;
        record.nLookedAt = nIndex;
        if (bSelected) {
            record.nSelected = nIndex - 1;
        }
        m_pWalkRecord = nullptr;
    }
    hid.CloseSet(m_hDevInfo);
    m_hDevInfo = HID_SET_NONE;
    m_identities.clear();
    if (pRecorder != nullptr) {
        pRecorder->OnWalk(record);
    }
    return nIndex;
}

bool CHID::ExamineInterface(std::uint32_t nIndex, bool bReadSerials,
                            const UPDATE_INTERFACE_VISITOR& onUpdateInterface) {
    CHidHost& hid = HidHost();
    // Built only for /verbose: a search of many interfaces pays nothing more.
    const bool bVerbose = VerboseDiagnostics();
    const std::wstring strName = bVerbose ? InterfaceName(nIndex) : std::wstring();

    // An interface whose detail record cannot be had is skipped.
    const std::uint32_t nSize = hid.GetDetailSize(m_hDevInfo, nIndex);
    if (nSize == 0) {
        ReportLastError(L"SetupDiGetDeviceInterfaceDetail: ", strName);
        return false;
    }
    m_pDetail.reset(new (std::nothrow) std::uint8_t[nSize]);
    if (!m_pDetail) {
        Diagnose(strName + L"no memory for its detail record");
        return false;
    }
    m_nDetailSize = nSize;
    if (!hid.GetDetail(m_hDevInfo, nIndex, m_pDetail.get(), m_nDetailSize)) {
        ReportLastError(L"SetupDiGetDeviceInterfaceDetail: ", strName);
        return false;
    }

    m_hCandidate.Reset(hid.Open(m_pDetail.get(), m_nDetailSize));
    if (m_hCandidate == HID_INVALID_HANDLE) {
        ReportLastError(L"CreateFile: ", strName);
        return false;
    }

    // From here on the walk closes the candidate unless it is selected.
    m_Attributes.Size = HID_ATTRIBUTES_SIZE;
    if (!hid.GetAttributes(m_hCandidate, &m_Attributes)) {
        Diagnose(strName + L"HidD_GetAttributes: " + hid.LastErrorText());
        return false;
    }
    const std::wstring strIdentity =
        bVerbose ? L"vendor " + DiagnosticHex(m_Attributes.VendorID) + L", product " +
                       DiagnosticHex(m_Attributes.ProductID) + L", version " +
                       DiagnosticHex(m_Attributes.VersionNumber)
                 : std::wstring();
    if (m_Attributes.VendorID != DEVICE_VENDOR_ID || !IsFamilyProduct(m_Attributes.ProductID)) {
        if (bVerbose) {
            Diagnose(strName + strIdentity + L": not an Orvik2");
        }
        return false;
    }
    if (m_pWalkRecord != nullptr) {
        RecordCandidate(nIndex);
    }
    // While a front end waits for the device it updated, another family
    // interface is passed over like another vendor's: neither its identity
    // nor its handle may stand for the updated device.
    if (!m_strWantedInterface.empty() &&
        hid.InterfaceKey(m_pDetail.get(), m_nDetailSize) != m_strWantedInterface) {
        if (bVerbose) {
            Diagnose(strName + strIdentity + L": not the interface of the device updated");
        }
        return false;
    }
    // A connection bound to one device passes the others over the same way:
    // their interfaces may be listed before or between its own.
    if (!m_strWantedDevice.empty() && CandidateDeviceKey() != m_strWantedDevice) {
        if (bVerbose) {
            Diagnose(strName + strIdentity + L": another device's");
        }
        return false;
    }

    m_nMatchedProductId = m_Attributes.ProductID;
    const std::size_t nDevicesKnown = m_identities.size();
    ReadDeviceInfo();
    // Only a listing names devices by their serials, read from the interface
    // that speaks for the device: a search reads nothing it does not use.
    if (bReadSerials && m_identities.size() > nDevicesKnown) {
        std::uint8_t bySerial[DEVICE_SERIAL_SIZE];
        if (hid.GetString(m_hCandidate, HID_STRING_SERIAL_NUMBER, bySerial, DEVICE_SERIAL_SIZE)) {
            m_identities.back().strSerial = DecodeDeviceSerial(bySerial, DEVICE_SERIAL_SIZE);
        }
    }
    if (m_byUsageStatus != 0) {
        Diagnose(strName + strIdentity +
                 (m_bCapsRead ? L", usage " + DiagnosticHex(m_Caps.Usage)
                              : std::wstring(L", no capabilities read")) +
                 L": not the update interface (usage 0x0000)");
        return false;
    }
    return onUpdateInterface(strName, strIdentity);
}

void CHID::SelectCandidate(const std::wstring& strName, const std::wstring& strIdentity) {
    CHidHost& hid = HidHost();
    // The identity is that of this interface's own device: with two devices
    // attached, the first family interface listed may be the other one's.
    // The handles of an earlier selection are never used again.
    TakeIdentity(m_identities[m_nCandidateIdentity]);
    CloseDeviceHandles();
    // The lock of an earlier selection names what may be gone (a node that
    // left with a reset): a new selection is locked anew.
    UnlockDevice();
    m_selectedDetail.assign(m_pDetail.get(), m_pDetail.get() + m_nDetailSize);
    m_hDevice = m_hCandidate.Release();
    m_strPhysicalKey = m_identities[m_nCandidateIdentity].strPhysicalKey;
    m_strInterfaceKey = hid.InterfaceKey(m_pDetail.get(), m_nDetailSize);
    Diagnose(strName + strIdentity + L": selected, the first update interface (usage 0x0000)" +
             (m_strWantedDevice.empty() ? std::wstring(L" listed")
                                        : L" of " + DiagnosticText(m_strWantedDevice)) +
             L"; firmware " + DiagnosticHex(static_cast<unsigned>(m_nVersion)));
    m_hControl = hid.Open(m_pDetail.get(), m_nDetailSize);
    if (!IsOpen(m_hControl)) {
        ReportLastError(L"CreateFile Control: ", strName);
    }
}

std::string CHID::CandidateDeviceKey() {
    CHidHost& hid = HidHost();
    const std::string strDevice = hid.PhysicalDeviceKey(m_pDetail.get(), m_nDetailSize);
    return DeviceKeyOf(strDevice,
                       strDevice.empty() ? hid.InterfaceKey(m_pDetail.get(), m_nDetailSize) : "");
}

std::string CHID::SelectedDeviceKey() const {
    return DeviceKeyOf(m_strPhysicalKey, m_strInterfaceKey);
}

void CHID::ListCandidate(std::vector<FAMILY_DEVICE>& devices) {
    std::string strKey = CandidateDeviceKey();
    for (const FAMILY_DEVICE& device : devices) {
        if (device.strKey == strKey) {
            return;
        }
    }
    const DEVICE_IDENTITY& identity = m_identities[m_nCandidateIdentity];
    devices.push_back(
        {std::move(strKey), identity.strSerial, identity.nProductId, identity.nVersion});
}

const CHID::DEVICE_IDENTITY& CHID::IdentityOfCandidate() {
    CHidHost& hid = HidHost();

    std::string strPhysicalKey = hid.PhysicalDeviceKey(m_pDetail.get(), m_nDetailSize);
    if (!strPhysicalKey.empty()) {
        for (std::size_t i = 0; i < m_identities.size(); ++i) {
            if (m_identities[i].strPhysicalKey == strPhysicalKey) {
                m_nCandidateIdentity = i;
                return m_identities[i];
            }
        }
    }

    // The first family interface listed of its device: it speaks for it.
    DEVICE_IDENTITY identity{};
    identity.strPhysicalKey = std::move(strPhysicalKey);
    identity.nProductId = m_nMatchedProductId;
    identity.nVersion = m_Attributes.VersionNumber;
    if (hid.GetString(m_hCandidate, HID_STRING_MANUFACTURER, identity.szManufacturer,
                      DEVICE_STRING_SIZE)) {
        NarrowDeviceString(identity.szManufacturer);
    } else {
        identity.szManufacturer[0] = 0;
    }
    if (hid.GetString(m_hCandidate, HID_STRING_PRODUCT, identity.szProduct, DEVICE_STRING_SIZE)) {
        NarrowDeviceString(identity.szProduct);
    } else {
        identity.szProduct[0] = 0;
    }
    m_identities.push_back(std::move(identity));
    m_nCandidateIdentity = m_identities.size() - 1;
    return m_identities.back();
}

void CHID::TakeIdentity(const DEVICE_IDENTITY& identity) {
    m_nVendorId = DEVICE_VENDOR_ID;
    m_nProductId = identity.nProductId;
    m_nVersion = identity.nVersion;
    std::memcpy(m_szManufacturer, identity.szManufacturer, DEVICE_STRING_SIZE);
    std::memcpy(m_szProduct, identity.szProduct, DEVICE_STRING_SIZE);
}

void CHID::ReadDeviceInfo() {
    CHidHost& hid = HidHost();

    const DEVICE_IDENTITY& identity = IdentityOfCandidate();
    // Until an interface is selected, the first family interface listed
    // names what was found.
    if (m_nVendorId == 0) {
        TakeIdentity(identity);
    }

    m_bCapsRead = hid.GetCaps(m_hCandidate, &m_Caps);
    if (m_bCapsRead && m_Caps.Usage == 0) {
        m_byUsageStatus = 0;
        m_nInputReportLength = m_Caps.InputReportByteLength;
        m_nOutputReportLength = m_Caps.OutputReportByteLength;
    } else {
        m_byUsageStatus = 0xFF;
    }
}
