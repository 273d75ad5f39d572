#include "tests/umockdev/umock_bus.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "firmware/builtin_images.h"
#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "tests/umockdev/report_descriptors.h"

namespace {

// The hidraw class's character major; any number does, the kernel's varies.
constexpr int HIDRAW_MAJOR = 243;

std::string Hex(unsigned nValue, int nDigits, bool bUpper) {
    char sz[16];
    std::snprintf(sz, sizeof sz, bUpper ? "%0*X" : "%0*x", nDigits, nValue);
    return sz;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    std::string str;
    for (std::uint8_t by : bytes) {
        str += Hex(by, 2, true);
    }
    return str;
}

// The model's USB strings are ASCII here.
std::string Ascii(const std::u16string& str) {
    std::string strOut;
    for (char16_t c : str) {
        strOut += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return strOut;
}

// The USB host controller of a testbed: a PCI bus of its own, numbered by
// its slot, so that no two testbeds alive at once name a device alike.
std::string UsbHostPath(int nSlot) {
    const std::string strBus = Hex(static_cast<unsigned>(nSlot), 2, false);
    return "/devices/pci0000:" + strBus + "/0000:" + strBus + ":14.0/usb1";
}

std::vector<std::uint8_t> BuiltinImage(std::uint16_t nProductId) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    const std::uint16_t nId = nProductId == PRODUCT_ID_B ? IDR_FIRMWARE_B : IDR_FIRMWARE_A;
    if (!pImages || !pImages->FindResource(nId, L"BIN", &pData, &nSize)) {
        return {};
    }
    return std::vector<std::uint8_t>(pData, pData + nSize);
}

} // namespace

struct CUmockBus::NODE {
    CUmockBus* pBus = nullptr;
    int nDevice = -1;
    int nInterface = -1;
    UMOCK_INTERFACE kind = UMOCK_INTERFACE::UPDATE;
    std::vector<std::uint8_t> descriptor;
    std::string strNode;          // /dev/hidrawK
    std::string strInterfacePath; // /sys/devices/.../1-N:1.I
    std::string strHidPath;       // .../0003:VVVV:PPPP.IIII
    std::string strHidrawPath;    // .../hidraw/hidrawK
    UMockdevIoctlBase* pHandler = nullptr;
    bool bGone = false; // its device left the testbed: calls fail as on a removed node
};

struct CUmockBus::DEVICE {
    int nIndex = -1;
    std::unique_ptr<CSimDevice> pModel;
    std::vector<UMOCK_INTERFACE> interfaces;
    std::string strUsbPath;  // /sys/devices/.../1-N
    std::vector<NODE*> live; // the nodes of its present arrival, by interface
    std::vector<std::uint8_t> updateDescriptor;
    int nArrivals = 0;
    std::uint64_t nLastArrivalMs = 0;
};

CUmockBus::CUmockBus() {
    // umockdev_in_mock_environment() answers only once a testbed exists.
    const char* pszPreload = std::getenv("LD_PRELOAD");
    if (pszPreload == nullptr || std::strstr(pszPreload, "libumockdev-preload") == nullptr) {
        throw std::runtime_error("not under umockdev-wrapper: the testbed would not be seen");
    }
    m_strUsbHost = UsbHostPath(m_slot.Number());
    m_pTestbed = umockdev_testbed_new();
    m_returnThread = std::thread([this] { RunReturns(); });
}

CUmockBus::~CUmockBus() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_returnsChanged.notify_all();
    m_returnThread.join();
    g_object_unref(m_pTestbed);
    for (const std::unique_ptr<NODE>& pNode : m_nodes) {
        g_object_unref(pNode->pHandler);
    }
}

std::uint64_t CUmockBus::NowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - m_start)
                                          .count());
}

int CUmockBus::AddDevice(std::unique_ptr<CSimDevice> pModel,
                         std::vector<UMOCK_INTERFACE> interfaces) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto pDevice = std::make_unique<DEVICE>();
    pDevice->nIndex = static_cast<int>(m_devices.size());
    pDevice->pModel = std::move(pModel);
    pDevice->interfaces = std::move(interfaces);
    // Ports 1-1 to 1-9 sort as they are added; libudev lists by sysfs path.
    if (pDevice->nIndex >= 9) {
        throw std::logic_error("at most nine devices");
    }
    pDevice->strUsbPath = "/sys" + m_strUsbHost + "/1-" + std::to_string(pDevice->nIndex + 1);
    const int nDevice = pDevice->nIndex;
    pDevice->pModel->SetReturnWatch([this, nDevice](std::uint64_t nAtMs) {
        // Called by the model with the bus locked.
        m_returns.emplace_back(nAtMs, nDevice);
        m_returnsChanged.notify_all();
    });
    m_devices.push_back(std::move(pDevice));
    return nDevice;
}

int CUmockBus::AddOrvik2(std::uint16_t nProductId, std::uint16_t nVersion, const SIM_FAULTS& faults,
                         std::vector<UMOCK_INTERFACE> interfaces) {
    return AddDevice(std::make_unique<CSimOrvik2>(DEVICE_VENDOR_ID, nProductId, nVersion, faults),
                     std::move(interfaces));
}

int CUmockBus::AddOrvik3(std::uint16_t nVersion) {
    return AddDevice(std::make_unique<CSimOrvik3>(nVersion), {UMOCK_INTERFACE::UPDATE});
}

int CUmockBus::AddOtherVendor(std::uint16_t nVendorId, std::uint16_t nProductId) {
    auto pModel = std::make_unique<CSimDevice>(nVendorId, nProductId, 0x0100);
    pModel->SetManufacturer(u"Other");
    pModel->SetProduct(u"Keyboard");
    return AddDevice(std::move(pModel), {UMOCK_INTERFACE::KEYBOARD});
}

void CUmockBus::Plug() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::unique_ptr<DEVICE>& pDevice : m_devices) {
        if (pDevice->live.empty() && pDevice->pModel->IsPresent()) {
            PutInTestbed(*pDevice);
        }
    }
}

CSimDevice& CUmockBus::Device(int nDevice) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return *m_devices.at(static_cast<std::size_t>(nDevice))->pModel;
}

CSimOrvik2& CUmockBus::Orvik2(int nDevice) {
    return dynamic_cast<CSimOrvik2&>(Device(nDevice));
}

std::vector<UMOCK_FEATURE_CALL> CUmockBus::Record() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record;
}

std::string CUmockBus::NodeOf(int nDevice, int nInterface) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const DEVICE& device = *m_devices.at(static_cast<std::size_t>(nDevice));
    return device.live.empty() ? std::string()
                               : device.live.at(static_cast<std::size_t>(nInterface))->strNode;
}

std::string CUmockBus::HidrawSysPathOf(int nDevice, int nInterface) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const DEVICE& device = *m_devices.at(static_cast<std::size_t>(nDevice));
    return device.live.empty()
               ? std::string()
               : device.live.at(static_cast<std::size_t>(nInterface))->strHidrawPath;
}

std::string CUmockBus::UsbInterfacePathOf(int nDevice, int nInterface) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const DEVICE& device = *m_devices.at(static_cast<std::size_t>(nDevice));
    return device.strUsbPath + "/1-" + std::to_string(nDevice + 1) + ":1." +
           std::to_string(nInterface);
}

int CUmockBus::Arrivals(int nDevice) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(static_cast<std::size_t>(nDevice))->nArrivals;
}

std::uint64_t CUmockBus::LastArrivalMs(int nDevice) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_devices.at(static_cast<std::size_t>(nDevice))->nLastArrivalMs;
}

std::string CUmockBus::RootDir() const {
    gchar* pszRoot = umockdev_testbed_get_root_dir(m_pTestbed);
    const std::string strRoot = pszRoot;
    g_free(pszRoot);
    return strRoot;
}

void CUmockBus::OpenToOtherUsers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpenToOthers = true;
    const std::string strRoot = RootDir();
    if (::chmod(strRoot.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot open " + strRoot + " to other users");
    }
    for (const std::unique_ptr<DEVICE>& pDevice : m_devices) {
        for (NODE* pNode : pDevice->live) {
            ::chmod((strRoot + "/ioctl" + pNode->strNode).c_str(), 0777);
        }
    }
}

void CUmockBus::SetNodeMode(int nDevice, int nInterface, mode_t nMode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const DEVICE& device = *m_devices.at(static_cast<std::size_t>(nDevice));
    const std::string strFile =
        RootDir() + device.live.at(static_cast<std::size_t>(nInterface))->strNode;
    if (::chmod(strFile.c_str(), nMode) != 0) {
        throw std::runtime_error("cannot change the mode of " + strFile);
    }
}

void CUmockBus::PutInTestbed(DEVICE& device) {
    CSimDevice& model = *device.pModel;
    const std::string strVendor = Hex(model.VendorId(), 4, false);
    const std::string strProduct = Hex(model.ProductId(), 4, false);
    const std::string strPort = "1-" + std::to_string(device.nIndex + 1);
    const std::string strManufacturer = Ascii(model.Manufacturer());
    const std::string strProductName = Ascii(model.Product());
    // The kernel puts the USB serial string in HID_UNIQ, where hidapi reads it.
    const std::string strSerial = Ascii(model.SerialNumber());

    // The update interface is the one the running firmware declares: that of
    // the image in its flash once one was accepted, else that of its variant.
    auto* pOrvik2 = dynamic_cast<CSimOrvik2*>(&model);
    const bool bHasUpdateInterface = std::find(device.interfaces.begin(), device.interfaces.end(),
                                               UMOCK_INTERFACE::UPDATE) != device.interfaces.end();
    if (!bHasUpdateInterface) {
        device.updateDescriptor.clear();
    } else if (pOrvik2 != nullptr && pOrvik2->HasValidImage()) {
        const std::vector<std::uint8_t>& flash = pOrvik2->Flash();
        device.updateDescriptor = ImageReportDescriptor(
            std::vector<std::uint8_t>(flash.begin(), flash.begin() + pOrvik2->ImageSize()));
    } else if (device.updateDescriptor.empty()) {
        device.updateDescriptor = ImageReportDescriptor(BuiltinImage(model.ProductId()));
    }
    if (bHasUpdateInterface && device.updateDescriptor.empty()) {
        throw std::runtime_error("no report descriptor in the firmware image");
    }

    std::string strRecord;
    strRecord += "P: " + m_strUsbHost + "/" + strPort +
                 "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: PRODUCT=" + strVendor + "/" +
                 Hex(model.ProductId(), 1, false) + "/" + Hex(model.Version(), 1, false) +
                 "\nA: idVendor=" + strVendor + "\nA: idProduct=" + strProduct +
                 "\nA: bcdDevice=" + Hex(model.Version(), 4, false) +
                 "\nA: manufacturer=" + strManufacturer + "\nA: product=" + strProductName +
                 "\nA: busnum=1\nA: devnum=" + std::to_string(device.nIndex + 2) + "\n\n";

    std::vector<NODE*> nodes;
    for (std::size_t i = 0; i < device.interfaces.size(); ++i) {
        auto pNode = std::make_unique<NODE>();
        pNode->pBus = this;
        pNode->nDevice = device.nIndex;
        pNode->nInterface = static_cast<int>(i);
        pNode->kind = device.interfaces[i];
        pNode->descriptor = pNode->kind == UMOCK_INTERFACE::UPDATE   ? device.updateDescriptor
                            : pNode->kind == UMOCK_INTERFACE::VENDOR ? VendorReportDescriptor()
                                                                     : KeyboardReportDescriptor();
        const int nHidraw = m_nNextHidraw++;
        const std::string strInterface = strPort + ":1." + std::to_string(i);
        const std::string strHid = "0003:" + Hex(model.VendorId(), 4, true) + ":" +
                                   Hex(model.ProductId(), 4, true) + "." +
                                   Hex(static_cast<unsigned>(m_nNextHidInstance++), 4, true);
        const std::string strHidraw = "hidraw" + std::to_string(nHidraw);
        const std::string strInterfaceDir = m_strUsbHost + "/" + strPort + "/" + strInterface;
        pNode->strNode = "/dev/" + strHidraw;
        pNode->strInterfacePath = "/sys" + strInterfaceDir;
        pNode->strHidPath = pNode->strInterfacePath + "/" + strHid;
        pNode->strHidrawPath = pNode->strHidPath + "/hidraw/" + strHidraw;

        strRecord += "P: " + strInterfaceDir +
                     "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: INTERFACE=3/0/0"
                     "\nA: bInterfaceNumber=" +
                     Hex(static_cast<unsigned>(i), 2, false) + "\nA: bInterfaceClass=03\n\n";
        strRecord +=
            "P: " + strInterfaceDir + "/" + strHid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:0000" +
            Hex(model.VendorId(), 4, true) + ":0000" + Hex(model.ProductId(), 4, true) +
            "\nE: HID_NAME=" + strManufacturer + " " + strProductName +
            "\nE: HID_PHYS=usb-0000:" + Hex(static_cast<unsigned>(m_slot.Number()), 2, false) +
            ":14.0-" + std::to_string(device.nIndex + 1) + "/input" + std::to_string(i) +
            "\nE: HID_UNIQ=" + strSerial + "\nH: report_descriptor=" + HexBytes(pNode->descriptor) +
            "\n\n";
        // The node is a plain file: its ioctls go to the handler below, and
        // its permission bits are its own.
        strRecord += "P: " + strInterfaceDir + "/" + strHid + "/hidraw/" + strHidraw +
                     "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/" + strHidraw +
                     "\nE: MAJOR=" + std::to_string(HIDRAW_MAJOR) +
                     "\nE: MINOR=" + std::to_string(nHidraw) +
                     "\nA: dev=" + std::to_string(HIDRAW_MAJOR) + ":" + std::to_string(nHidraw) +
                     "\nL: device=../../../" + strHid + "\nN: " + strHidraw + "=00\n\n";
        nodes.push_back(pNode.get());
        m_nodes.push_back(std::move(pNode));
    }

    GError* pError = nullptr;
    if (!umockdev_testbed_add_from_string(m_pTestbed, strRecord.c_str(), &pError)) {
        const std::string strMessage = pError->message;
        g_error_free(pError);
        throw std::runtime_error("testbed refused the device: " + strMessage);
    }
    const std::string strRoot = RootDir();
    for (NODE* pNode : nodes) {
        pNode->pHandler = umockdev_ioctl_base_new();
        g_signal_connect(pNode->pHandler, "handle-ioctl", G_CALLBACK(OnIoctl), pNode);
        if (!umockdev_testbed_attach_ioctl(m_pTestbed, pNode->strNode.c_str(), pNode->pHandler,
                                           &pError)) {
            const std::string strMessage = pError->message;
            g_error_free(pError);
            throw std::runtime_error("cannot attach to " + pNode->strNode + ": " + strMessage);
        }
        if (m_bOpenToOthers) {
            ::chmod((strRoot + "/ioctl" + pNode->strNode).c_str(), 0777);
        }
    }
    device.live = std::move(nodes);
    ++device.nArrivals;
    device.nLastArrivalMs = NowMs();
}

void CUmockBus::TakeOutOfTestbed(DEVICE& device) {
    for (NODE* pNode : device.live) {
        pNode->bGone = true;
        GError* pError = nullptr;
        if (!umockdev_testbed_detach_ioctl(m_pTestbed, pNode->strNode.c_str(), &pError)) {
            g_error_free(pError);
        }
        // umockdev removes one directory and what points at it: the
        // children go first.
        umockdev_testbed_remove_device(m_pTestbed, pNode->strHidrawPath.c_str());
        umockdev_testbed_remove_device(m_pTestbed, pNode->strHidPath.c_str());
        umockdev_testbed_remove_device(m_pTestbed, pNode->strInterfacePath.c_str());
    }
    device.live.clear();
    umockdev_testbed_remove_device(m_pTestbed, device.strUsbPath.c_str());
}

void CUmockBus::OnPresenceChange(int nDevice) {
    DEVICE& device = *m_devices[static_cast<std::size_t>(nDevice)];
    const bool bPresent = device.pModel->IsPresent();
    if (!bPresent && !device.live.empty()) {
        TakeOutOfTestbed(device);
    } else if (bPresent && device.live.empty()) {
        PutInTestbed(device);
    }
}

void CUmockBus::RunReturns() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStopping) {
        if (m_returns.empty()) {
            m_returnsChanged.wait(lock);
            continue;
        }
        const auto itNext = std::min_element(m_returns.begin(), m_returns.end());
        const std::uint64_t nAtMs = itNext->first;
        if (NowMs() < nAtMs) {
            m_returnsChanged.wait_until(lock, m_start + std::chrono::milliseconds(nAtMs));
            continue;
        }
        const int nDevice = itNext->second;
        m_returns.erase(itNext);
        m_devices[static_cast<std::size_t>(nDevice)]->pModel->Update(NowMs());
        OnPresenceChange(nDevice);
    }
}

int CUmockBus::OnIoctl(UMockdevIoctlBase* pHandler, UMockdevIoctlClient* pClient, void* pNode) {
    (void)pHandler;
    NODE& node = *static_cast<NODE*>(pNode);
    node.pBus->AnswerIoctl(node, pClient);
    return TRUE;
}

// Runs on umockdev's own thread, which serves the testbed's sockets for this
// process and for every child that inherited the testbed. The reply bytes
// must be in place before the call completes: completing sends them back.
void CUmockBus::AnswerIoctl(NODE& node, UMockdevIoctlClient* pClient) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const gulong nRequest = umockdev_ioctl_client_get_request(pClient);
    UMockdevIoctlData* pArg = umockdev_ioctl_client_get_arg(pClient);
    const unsigned nType = _IOC_TYPE(nRequest);
    const unsigned nNr = _IOC_NR(nRequest);
    const std::size_t nSize = _IOC_SIZE(nRequest);
    GError* pError = nullptr;
    const bool bFeature =
        nType == 'H' && (nNr == _IOC_NR(HIDIOCSFEATURE(0)) || nNr == _IOC_NR(HIDIOCGFEATURE(0)));
    // A removed node fails every call; feature calls are still recorded.
    if (node.bGone && !bFeature) {
        umockdev_ioctl_client_complete(pClient, -1, ENODEV);
        return;
    }

    if (nRequest == HIDIOCGRDESCSIZE) {
        UMockdevIoctlData* pData = umockdev_ioctl_data_resolve(pArg, 0, sizeof(int), &pError);
        if (pData == nullptr) {
            g_clear_error(&pError);
            umockdev_ioctl_client_complete(pClient, -1, EFAULT);
            return;
        }
        const int nDescriptorSize = static_cast<int>(node.descriptor.size());
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&nDescriptorSize), sizeof(int),
                    pData->data);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        g_object_unref(pData);
        return;
    }
    if (nRequest == HIDIOCGRDESC) {
        UMockdevIoctlData* pData =
            umockdev_ioctl_data_resolve(pArg, 0, sizeof(hidraw_report_descriptor), &pError);
        if (pData == nullptr) {
            g_clear_error(&pError);
            umockdev_ioctl_client_complete(pClient, -1, EFAULT);
            return;
        }
        auto* pDescriptor = reinterpret_cast<hidraw_report_descriptor*>(pData->data);
        const std::size_t nCopy = std::min<std::size_t>(pDescriptor->size, node.descriptor.size());
        std::copy_n(node.descriptor.begin(), nCopy, pDescriptor->value);
        umockdev_ioctl_client_complete(pClient, 0, 0);
        g_object_unref(pData);
        return;
    }
    if (nType != 'H') {
        umockdev_ioctl_client_complete(pClient, -1, ENOTTY);
        return;
    }
    const bool bSet = nNr == _IOC_NR(HIDIOCSFEATURE(0));
    const bool bGet = nNr == _IOC_NR(HIDIOCGFEATURE(0));
    if ((!bSet && !bGet) || _IOC_DIR(nRequest) != (_IOC_READ | _IOC_WRITE) || nSize == 0) {
        umockdev_ioctl_client_complete(pClient, -1, EINVAL);
        return;
    }

    UMockdevIoctlData* pData = umockdev_ioctl_data_resolve(pArg, 0, nSize, &pError);
    if (pData == nullptr) {
        g_clear_error(&pError);
        umockdev_ioctl_client_complete(pClient, -1, EFAULT);
        return;
    }
    DEVICE& device = *m_devices[static_cast<std::size_t>(node.nDevice)];
    CSimDevice& model = *device.pModel;
    UMOCK_FEATURE_CALL call{NowMs(),
                            bSet,
                            node.nDevice,
                            node.nInterface,
                            std::vector<std::uint8_t>(pData->data, pData->data + nSize),
                            {},
                            -1,
                            node.bGone ? ENODEV : EPIPE};
    // Byte 0 names the report; the firmware's has no ID (0). A request the
    // device has no report for is stalled, which hidraw reports as EPIPE.
    const bool bTakes = !node.bGone && node.kind == UMOCK_INTERFACE::UPDATE &&
                        model.TakesFeatureReports() && pData->data[0] == 0;
    if (bSet && bTakes && nSize == SIM_REPORT_SIZE) {
        SIM_REPORT request;
        std::copy_n(pData->data, SIM_REPORT_SIZE, request.begin());
        if (model.OnSetFeature(request, call.nTimeMs)) {
            call.nResult = static_cast<int>(nSize);
            call.nErrno = 0;
        }
    } else if (bGet && bTakes) {
        SIM_REPORT reply{};
        if (model.OnGetFeature(reply)) {
            // hidraw hands back the report with its ID byte first, no more
            // than the caller asked for.
            const std::size_t nCopy = std::min<std::size_t>(nSize, SIM_REPORT_SIZE);
            std::copy_n(reply.begin(), nCopy, pData->data);
            call.out.assign(pData->data, pData->data + nSize);
            call.nResult = static_cast<int>(nCopy);
            call.nErrno = 0;
        }
    }
    m_record.push_back(call);
    umockdev_ioctl_client_complete(pClient, call.nResult, call.nErrno);
    g_object_unref(pData);
    // A device that left (RESET, an unplug) is gone from the testbed at once.
    if (!node.bGone) {
        OnPresenceChange(node.nDevice);
    }
}
