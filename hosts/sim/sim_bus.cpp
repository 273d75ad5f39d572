#include "hosts/sim/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <utility>

#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_orvik2.h"
#include "platform/per_thread.h"

namespace {

// The detail record: a tag, the interface's position, then its path.
constexpr std::uint32_t DETAIL_MAGIC = 0x5349'4D44;
struct DETAIL_HEADER {
    std::uint32_t nMagic;
    std::uint32_t nPosition;
};

const wchar_t* const ERROR_NOT_FOUND_TEXT = L"The system cannot find the file specified.\r\n";
const wchar_t* const ERROR_ACCESS_TEXT = L"Access is denied.\r\n";
const wchar_t* const ERROR_PARAMETER_TEXT = L"The parameter is incorrect.\r\n";
const wchar_t* const ERROR_GONE_TEXT = L"The device is not connected.\r\n";

struct HANDLE_ENTRY {
    int nPosition;
    std::uint32_t nEpoch;
};

// A return time handed to a device, with the device's index.
using RETURN_ENTRY = std::pair<std::uint64_t, int>;

std::string PathOf(const CSimDevice& device, int nPosition) {
    char sz[64];
    std::snprintf(sz, sizeof sz, "\\\\?\\hid#sim&vid_%04x&pid_%04x#%d", device.VendorId(),
                  device.ProductId(), nPosition);
    return sz;
}

bool FillString(const std::u16string& str, void* pBuffer, std::uint32_t nLength) {
    if (pBuffer == nullptr) {
        return false;
    }
    StoreHidString(str, pBuffer, nLength);
    return true;
}

} // namespace

struct CSimBus::Impl {
    explicit Impl(CClock& c) : clock(c) {}

    // Held by every call of the host and of the record: threads that update
    // devices at once share the bus. The device models and the observer
    // are called under it.
    std::mutex lock;
    CClock& clock;
    // Every return time a device was given, earliest first. An entry goes
    // stale when its device is plugged or leaves again; the device's own
    // Update() decides, so a stale entry only costs a visit.
    std::priority_queue<RETURN_ENTRY, std::vector<RETURN_ENTRY>, std::greater<>> returns;
    std::vector<int> due;
    std::vector<std::unique_ptr<CSimDevice>> devices;
    std::vector<SIM_INTERFACE> interfaces;
    std::map<HID_SET, std::vector<int>> sets;
    HID_SET nNextSet = 1;
    std::map<HID_HANDLE, HANDLE_ENTRY> handles;
    HID_HANDLE nNextHandle = 0x100;
    std::vector<SIM_FEATURE_CALL> record;
    std::function<void(const SIM_FEATURE_CALL&)> observer;
    // Per thread: the threads of /all fail at once (platform/per_thread.h).
    CPerThread<std::wstring> lastError;
    int nBadCloses = 0;
    std::vector<int> opens;
    std::map<int, SIM_REPLY_HOOK> replyHooks;
    bool bRefuseSnapshots = false;

    // Devices whose return time has come are back before any call looks.
    // Only the devices with a return time that has come are visited, in
    // the order of the bus.
    void Update() {
        const std::uint64_t nNow = clock.NowMs();
        if (returns.empty() || returns.top().first > nNow) {
            return;
        }
        due.clear();
        while (!returns.empty() && returns.top().first <= nNow) {
            due.push_back(returns.top().second);
            returns.pop();
        }
        std::sort(due.begin(), due.end());
        due.erase(std::unique(due.begin(), due.end()), due.end());
        for (const int nDevice : due) {
            devices[static_cast<std::size_t>(nDevice)]->Update(nNow);
        }
    }

    // The interface a detail record names; null for a record of no
    // interface on the bus.
    const SIM_INTERFACE* Named(const void* pDetail, std::uint32_t nSize) const {
        DETAIL_HEADER header{};
        if (pDetail == nullptr || nSize < sizeof header) {
            return nullptr;
        }
        std::memcpy(&header, pDetail, sizeof header);
        if (header.nMagic != DETAIL_MAGIC || header.nPosition >= interfaces.size()) {
            return nullptr;
        }
        return &interfaces[header.nPosition];
    }

    const SIM_REPLY_HOOK* ReplyHook(int nDevice) const {
        auto it = replyHooks.find(nDevice);
        return it == replyHooks.end() ? nullptr : &it->second;
    }

    const std::vector<int>* Set(HID_SET hSet) const {
        auto it = sets.find(hSet);
        return it == sets.end() ? nullptr : &it->second;
    }

    // The interface behind an open handle of a device still on the bus as
    // the device node it was opened on; else null with the error set.
    SIM_INTERFACE* Live(HID_HANDLE hDevice, int* pPosition = nullptr) {
        Update();
        auto it = handles.find(hDevice);
        if (it == handles.end()) {
            lastError.Set(L"The handle is invalid.\r\n");
            return nullptr;
        }
        SIM_INTERFACE& iface = interfaces[static_cast<std::size_t>(it->second.nPosition)];
        const CSimDevice& device = *devices[static_cast<std::size_t>(iface.nDevice)];
        if (pPosition != nullptr) {
            *pPosition = it->second.nPosition;
        }
        if (!device.IsPresent() || device.Epoch() != it->second.nEpoch) {
            lastError.Set(ERROR_GONE_TEXT);
            return nullptr;
        }
        return &iface;
    }

    void Record(bool bSet, HID_HANDLE hDevice, const std::uint8_t* pBuffer, std::uint32_t nLength,
                bool bOk) {
        SIM_FEATURE_CALL call{clock.NowMs(), bSet, -1, {}, bOk, -1, hDevice};
        auto it = handles.find(hDevice);
        if (it != handles.end()) {
            call.nInterface = it->second.nPosition;
            call.nDevice = interfaces[static_cast<std::size_t>(call.nInterface)].nDevice;
        }
        if (pBuffer != nullptr) {
            std::memcpy(call.buffer.data(), pBuffer,
                        std::min<std::size_t>(nLength, call.buffer.size()));
        }
        record.push_back(call);
        if (observer) {
            observer(record.back());
        }
    }

    int Add(std::unique_ptr<CSimDevice> pDevice) {
        const int nDevice = static_cast<int>(devices.size());
        char szSerial[16];
        std::snprintf(szSerial, sizeof szSerial, "SIM%04d", nDevice + 1);
        pDevice->SetSerialNumber(std::u16string(szSerial, szSerial + std::strlen(szSerial)));
        pDevice->SetReturnWatch(
            [this, nDevice](std::uint64_t nReturnAtMs) { returns.emplace(nReturnAtMs, nDevice); });
        // A model may have left before it was put on the bus.
        if (const auto nReturnAtMs = pDevice->ReturnAtMs()) {
            returns.emplace(*nReturnAtMs, nDevice);
        }
        devices.push_back(std::move(pDevice));
        SIM_INTERFACE entry;
        entry.nDevice = nDevice;
        interfaces.push_back(entry);
        return nDevice;
    }
};

CSimBus::CSimBus(CClock& clock) : m_pImpl(std::make_unique<Impl>(clock)) {}

CSimBus::~CSimBus() = default;

int CSimBus::AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion) {
    return AddOrvik2(nProductId, nVersion, SIM_FAULTS{});
}

int CSimBus::AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion, const SIM_FAULTS& faults) {
    return AddDevice(std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, nProductId, nVersion, faults),
                     0);
}

int CSimBus::AddOrvik3(std::uint16_t nVersion) {
    return AddDevice(std::make_unique<CSimOrvik3>(nVersion), 0);
}

int CSimBus::AddOtherVendor(std::uint16_t nVendorId, std::uint16_t nProductId,
                            std::uint16_t nUsage) {
    auto pDevice = std::make_unique<CSimDevice>(nVendorId, nProductId, 0x0100);
    pDevice->SetManufacturer(u"Example Peripherals");
    pDevice->SetProduct(u"USB Input Device");
    return AddDevice(std::move(pDevice), nUsage);
}

int CSimBus::AddDevice(std::unique_ptr<CSimDevice> pDevice, std::uint16_t nUsage) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const bool bFeature = pDevice->TakesFeatureReports();
    const int nDevice = m_pImpl->Add(std::move(pDevice));
    SIM_INTERFACE& iface = m_pImpl->interfaces.back();
    iface.nUsage = nUsage;
    // The family's firmware declares its feature report on the usage-0
    // collection only; other devices have input reports and no feature.
    iface.nFeatureReportLength = bFeature && nUsage == 0 ? SIM_REPORT_SIZE : 0;
    iface.nInputReportLength = bFeature ? 0 : 8;
    return nDevice;
}

int CSimBus::AddInterface(int nDevice, std::uint16_t nUsage) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    SIM_INTERFACE iface;
    iface.nDevice = nDevice;
    iface.nUsage = nUsage;
    const bool bFeature = Device(nDevice).TakesFeatureReports();
    iface.nFeatureReportLength = bFeature && nUsage == 0 ? SIM_REPORT_SIZE : 0;
    iface.nInputReportLength = nUsage == 0 ? 0 : 8;
    m_pImpl->interfaces.push_back(iface);
    return static_cast<int>(m_pImpl->interfaces.size()) - 1;
}

CSimDevice& CSimBus::Device(int nDevice) {
    return *m_pImpl->devices.at(static_cast<std::size_t>(nDevice));
}

CSimOrvik2& CSimBus::Orvik2(int nDevice) {
    return dynamic_cast<CSimOrvik2&>(Device(nDevice));
}

int CSimBus::DeviceCount() const {
    return static_cast<int>(m_pImpl->devices.size());
}

SIM_INTERFACE& CSimBus::Interface(int nPosition) {
    return m_pImpl->interfaces.at(static_cast<std::size_t>(nPosition));
}

int CSimBus::InterfaceCount() const {
    return static_cast<int>(m_pImpl->interfaces.size());
}

const std::vector<SIM_FEATURE_CALL>& CSimBus::Record() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return m_pImpl->record;
}

void CSimBus::ClearRecord() {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->record.clear();
    m_pImpl->opens.clear();
}

void CSimBus::SetCallObserver(std::function<void(const SIM_FEATURE_CALL&)> observer) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->observer = std::move(observer);
}

int CSimBus::OpenHandleCount() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return static_cast<int>(m_pImpl->handles.size());
}

int CSimBus::OpenSetCount() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return static_cast<int>(m_pImpl->sets.size());
}

int CSimBus::BadCloseCount() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return m_pImpl->nBadCloses;
}

std::vector<int> CSimBus::OpenRecord() const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return m_pImpl->opens;
}

int CSimBus::InterfaceOf(HID_HANDLE hDevice) const {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    auto it = m_pImpl->handles.find(hDevice);
    return it == m_pImpl->handles.end() ? -1 : it->second.nPosition;
}

void CSimBus::SetReplyHook(int nDevice, SIM_REPLY_HOOK hook) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    if (hook) {
        m_pImpl->replyHooks[nDevice] = std::move(hook);
    } else {
        m_pImpl->replyHooks.erase(nDevice);
    }
}

void CSimBus::RefuseSnapshots(bool bRefuse) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->bRefuseSnapshots = bRefuse;
}

void CSimBus::SetLastErrorText(const std::wstring& strText) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->lastError.Set(strText);
}

HID_SET CSimBus::OpenSet() {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    if (m_pImpl->bRefuseSnapshots) {
        m_pImpl->lastError.Set(ERROR_NOT_FOUND_TEXT);
        return HID_SET_NONE;
    }
    m_pImpl->Update();
    for (const auto& pDevice : m_pImpl->devices) {
        pDevice->OnSnapshot();
    }
    std::vector<int> present;
    for (std::size_t i = 0; i < m_pImpl->interfaces.size(); ++i) {
        const int nDevice = m_pImpl->interfaces[i].nDevice;
        if (m_pImpl->devices[static_cast<std::size_t>(nDevice)]->IsPresent()) {
            present.push_back(static_cast<int>(i));
        }
    }
    const HID_SET hSet = m_pImpl->nNextSet++;
    m_pImpl->sets.emplace(hSet, std::move(present));
    return hSet;
}

void CSimBus::CloseSet(HID_SET hSet) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->sets.erase(hSet);
}

bool CSimBus::EnumInterface(HID_SET hSet, std::uint32_t nIndex) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const std::vector<int>* pSet = m_pImpl->Set(hSet);
    return pSet != nullptr && nIndex < pSet->size();
}

std::uint32_t CSimBus::GetDetailSize(HID_SET hSet, std::uint32_t nIndex) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const std::vector<int>* pSet = m_pImpl->Set(hSet);
    // No size is a failure like any other: it leaves its error text.
    if (pSet == nullptr || nIndex >= pSet->size()) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return 0;
    }
    const int nPosition = (*pSet)[nIndex];
    const SIM_INTERFACE& iface = Interface(nPosition);
    if (iface.bNoDetailSize) {
        m_pImpl->lastError.Set(ERROR_NOT_FOUND_TEXT);
        return 0;
    }
    return static_cast<std::uint32_t>(sizeof(DETAIL_HEADER) +
                                      PathOf(Device(iface.nDevice), nPosition).size() + 1);
}

bool CSimBus::GetDetail(HID_SET hSet, std::uint32_t nIndex, void* pDetail, std::uint32_t nSize) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const std::vector<int>* pSet = m_pImpl->Set(hSet);
    if (pSet == nullptr || nIndex >= pSet->size() || pDetail == nullptr) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return false;
    }
    const int nPosition = (*pSet)[nIndex];
    const SIM_INTERFACE& iface = Interface(nPosition);
    const std::string strPath = PathOf(Device(iface.nDevice), nPosition);
    if (iface.bNoDetail) {
        m_pImpl->lastError.Set(ERROR_NOT_FOUND_TEXT);
        return false;
    }
    if (nSize < sizeof(DETAIL_HEADER) + strPath.size() + 1) {
        m_pImpl->lastError.Set(L"The data area passed to a system call is too small.\r\n");
        return false;
    }
    const DETAIL_HEADER header{DETAIL_MAGIC, static_cast<std::uint32_t>(nPosition)};
    auto* pBytes = static_cast<std::uint8_t*>(pDetail);
    std::memcpy(pBytes, &header, sizeof header);
    std::memcpy(pBytes + sizeof header, strPath.c_str(), strPath.size() + 1);
    return true;
}

std::string CSimBus::InterfaceKey(const void* pDetail, std::uint32_t nSize) {
    {
        const std::lock_guard<std::mutex> lock(m_pImpl->lock);
        const SIM_INTERFACE* pIface = m_pImpl->Named(pDetail, nSize);
        if (pIface != nullptr && pIface->strKey) {
            return *pIface->strKey;
        }
    }
    return CHidHost::InterfaceKey(pDetail, nSize);
}

std::string CSimBus::PhysicalDeviceKey(const void* pDetail, std::uint32_t nSize) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const SIM_INTERFACE* pIface = m_pImpl->Named(pDetail, nSize);
    if (pIface == nullptr || pIface->bNoDeviceKey) {
        return {};
    }
    // A model stays the same device across its restarts.
    return pIface->strDeviceKey.value_or("sim-device-" + std::to_string(pIface->nDevice));
}

HID_HANDLE CSimBus::Open(const void* pDetail, std::uint32_t nSize) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    m_pImpl->Update();
    DETAIL_HEADER header{};
    if (pDetail == nullptr || nSize < sizeof header) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return HID_INVALID_HANDLE;
    }
    std::memcpy(&header, pDetail, sizeof header);
    if (header.nMagic != DETAIL_MAGIC || header.nPosition >= m_pImpl->interfaces.size()) {
        m_pImpl->lastError.Set(ERROR_NOT_FOUND_TEXT);
        return HID_INVALID_HANDLE;
    }
    SIM_INTERFACE& iface = m_pImpl->interfaces[header.nPosition];
    const CSimDevice& device = Device(iface.nDevice);
    if (!device.IsPresent()) {
        m_pImpl->lastError.Set(ERROR_NOT_FOUND_TEXT);
        return HID_INVALID_HANDLE;
    }
    const std::uint32_t nOpen = ++iface.nOpens;
    const int nPosition = static_cast<int>(header.nPosition);
    const auto nHeld = std::count_if(
        m_pImpl->handles.begin(), m_pImpl->handles.end(),
        [nPosition](const auto& entry) { return entry.second.nPosition == nPosition; });
    if (iface.bRefuseOpen ||
        std::find(iface.failOpens.begin(), iface.failOpens.end(), nOpen) != iface.failOpens.end() ||
        (iface.nMaxOpen >= 0 && nHeld >= iface.nMaxOpen)) {
        m_pImpl->lastError.Set(ERROR_ACCESS_TEXT);
        return HID_INVALID_HANDLE;
    }
    const HID_HANDLE hDevice = m_pImpl->nNextHandle++;
    m_pImpl->handles.emplace(hDevice, HANDLE_ENTRY{nPosition, device.Epoch()});
    m_pImpl->opens.push_back(nPosition);
    return hDevice;
}

void CSimBus::Close(HID_HANDLE hDevice) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    if (hDevice == HID_HANDLE_NONE || hDevice == HID_INVALID_HANDLE) {
        return;
    }
    if (m_pImpl->handles.erase(hDevice) == 0) {
        ++m_pImpl->nBadCloses;
    }
}

bool CSimBus::GetAttributes(HID_HANDLE hDevice, HID_ATTRIBUTES* pAttributes) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const SIM_INTERFACE* pIface = m_pImpl->Live(hDevice);
    if (pIface == nullptr) {
        return false;
    }
    if (pIface->bNoAttributes || pAttributes == nullptr ||
        pAttributes->Size != HID_ATTRIBUTES_SIZE) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return false;
    }
    const CSimDevice& device = Device(pIface->nDevice);
    pAttributes->VendorID = pIface->nVendorId.value_or(device.VendorId());
    pAttributes->ProductID = pIface->nProductId.value_or(device.ProductId());
    pAttributes->VersionNumber = pIface->nVersion.value_or(device.Version());
    return true;
}

bool CSimBus::GetString(HID_HANDLE hDevice, HID_STRING_KIND nKind, void* pBuffer,
                        std::uint32_t nLength) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const SIM_INTERFACE* pIface = m_pImpl->Live(hDevice);
    if (pIface == nullptr) {
        return false;
    }
    const CSimDevice& device = Device(pIface->nDevice);
    // The interface's own string where it has one, else its device's.
    const auto Of = [](const std::optional<std::u16string>& strOwn,
                       const std::u16string& strDevice) { return strOwn ? &*strOwn : &strDevice; };
    const std::u16string* pString = nullptr;
    bool bFails = false;
    switch (nKind) {
    case HID_STRING_MANUFACTURER:
        pString = Of(pIface->strManufacturer, device.Manufacturer());
        bFails = pIface->bNoManufacturer;
        break;
    case HID_STRING_PRODUCT:
        pString = Of(pIface->strProduct, device.Product());
        bFails = pIface->bNoProduct;
        break;
    case HID_STRING_SERIAL_NUMBER:
        pString = Of(pIface->strSerialNumber, device.SerialNumber());
        bFails = pIface->bNoSerialNumber || pString->empty();
        break;
    }
    if (pString == nullptr || bFails) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return false;
    }
    return FillString(*pString, pBuffer, nLength);
}

bool CSimBus::GetCaps(HID_HANDLE hDevice, HID_CAPS* pCaps) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    const SIM_INTERFACE* pIface = m_pImpl->Live(hDevice);
    if (pIface == nullptr) {
        return false;
    }
    if (pIface->bNoCaps || pCaps == nullptr) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
        return false;
    }
    pCaps->Usage = pIface->nUsage;
    pCaps->UsagePage = pIface->nUsagePage;
    pCaps->InputReportByteLength = pIface->nInputReportLength;
    pCaps->OutputReportByteLength = pIface->nOutputReportLength;
    pCaps->FeatureReportByteLength = pIface->nFeatureReportLength;
    return true;
}

bool CSimBus::SetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    bool bOk = false;
    const SIM_INTERFACE* pIface = m_pImpl->Live(hDevice);
    if (pIface != nullptr && pBuffer != nullptr && nLength == SIM_REPORT_SIZE &&
        nLength == pIface->nFeatureReportLength && pBuffer[0] == 0) {
        if (m_pImpl->ReplyHook(pIface->nDevice) != nullptr) {
            bOk = true;
        } else {
            SIM_REPORT request;
            std::memcpy(request.data(), pBuffer, SIM_REPORT_SIZE);
            bOk = Device(pIface->nDevice).OnSetFeature(request, m_pImpl->clock.NowMs());
        }
    }
    if (!bOk && pIface != nullptr) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
    }
    m_pImpl->Record(true, hDevice, pBuffer, nLength, bOk);
    return bOk;
}

bool CSimBus::GetFeature(HID_HANDLE hDevice, std::uint8_t* pBuffer, std::uint32_t nLength) {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    bool bOk = false;
    const SIM_INTERFACE* pIface = m_pImpl->Live(hDevice);
    if (pIface != nullptr && pBuffer != nullptr && nLength == SIM_REPORT_SIZE &&
        nLength == pIface->nFeatureReportLength && pBuffer[0] == 0) {
        SIM_REPORT reply;
        if (const SIM_REPLY_HOOK* pHook = m_pImpl->ReplyHook(pIface->nDevice)) {
            std::memcpy(reply.data(), pBuffer, SIM_REPORT_SIZE);
            bOk = (*pHook)(reply.data());
        } else {
            bOk = Device(pIface->nDevice).OnGetFeature(reply);
        }
        if (bOk) {
            // The report ID the caller asked for comes back in byte 0.
            reply[0] = 0;
            std::memcpy(pBuffer, reply.data(), SIM_REPORT_SIZE);
        }
    }
    if (!bOk && pIface != nullptr) {
        m_pImpl->lastError.Set(ERROR_PARAMETER_TEXT);
    }
    m_pImpl->Record(false, hDevice, pBuffer, nLength, bOk);
    return bOk;
}

std::wstring CSimBus::LastErrorText() {
    const std::lock_guard<std::mutex> lock(m_pImpl->lock);
    return m_pImpl->lastError.Get();
}
