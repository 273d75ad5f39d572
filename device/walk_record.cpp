// What a walk records of each family interface it meets, while /record
// records: read here, by calls of the recording's own, so that a walk
// without a recorder makes none of them.
#include "device/chid.h"
#include "device/device_recorder.h"
#include "platform/host.h"

namespace {

// A device string of that kind, up to its first zero code unit; none when
// the host gives none.
std::optional<std::wstring> ReadString(CHidHost& hid, HID_HANDLE hHandle, HID_STRING_KIND nKind) {
    std::uint8_t byText[DEVICE_SERIAL_SIZE] = {};
    if (!hid.GetString(hHandle, nKind, byText, DEVICE_SERIAL_SIZE)) {
        return std::nullopt;
    }
    return DecodeDeviceSerial(byText, DEVICE_SERIAL_SIZE);
}

} // namespace

void CHID::RecordCandidate(std::uint32_t nIndex) {
    CHidHost& hid = HidHost();
    RECORDED_INTERFACE record;
    record.nIndex = nIndex;
    record.strDevice = CandidateDeviceKey();
    record.strInterfaceKey = hid.InterfaceKey(m_pDetail.get(), m_nDetailSize);
    record.strPhysicalKey = hid.PhysicalDeviceKey(m_pDetail.get(), m_nDetailSize);
    record.attributes = m_Attributes;
    HID_CAPS caps{};
    if (hid.GetCaps(m_hCandidate, &caps)) {
        record.caps = caps;
    }
    record.strManufacturer = ReadString(hid, m_hCandidate, HID_STRING_MANUFACTURER);
    record.strProduct = ReadString(hid, m_hCandidate, HID_STRING_PRODUCT);
    record.strSerial = ReadString(hid, m_hCandidate, HID_STRING_SERIAL_NUMBER);
    // An empty serial is no serial, as a listing takes it.
    if (record.strSerial && record.strSerial->empty()) {
        record.strSerial.reset();
    }
    m_pWalkRecord->interfaces.push_back(std::move(record));
}
