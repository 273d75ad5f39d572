// Host services for the device tests: the simulated bus on virtual time,
// the quiet runtime (it records the debug channel), the simulator's power
// (it records the keep-awake requests) and test images in memory; and
// interface layouts as rows of a table, placed on the bus.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/chid.h"
#include "firmware/firmware_image.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_orvik2.h"
#include "hosts/sim/sim_power.h"
#include "platform/host_scope.h"
#include "tests/support/memory_image_source.h"
#include "tests/support/quiet_runtime.h"

// A scenario's text as a test name: its letters and digits, each run of
// other characters one '_'.
inline std::string ScenarioTestName(const char* pszScenario) {
    std::string strName;
    for (const char* p = pszScenario; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            strName += *p;
        } else if (!strName.empty() && strName.back() != '_') {
            strName += '_';
        }
    }
    while (!strName.empty() && strName.back() == '_') {
        strName.pop_back();
    }
    return strName;
}

// An image whose bytes differ from their neighbours, so that a shifted or
// repeated block shows.
inline std::vector<std::uint8_t> PatternImage(std::size_t nSize) {
    std::vector<std::uint8_t> image(nSize);
    for (std::size_t i = 0; i < nSize; ++i) {
        image[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + 1) & 0xFF);
    }
    return image;
}

// One interface of a layout: the physical device it belongs to, by name
// (every interface is one device's unless a row says otherwise; empty for a
// host that cannot tell), and the interface as the bus holds it, with the
// identity it reports, its faults and its limits.
struct LAYOUT_INTERFACE {
    std::string strDevice = "device 1";
    SIM_INTERFACE iface;
};

inline LAYOUT_INTERFACE LayoutInterface(std::uint16_t nVendorId, std::uint16_t nProductId,
                                        std::uint16_t nVersion, std::uint16_t nUsage,
                                        const char16_t* pszManufacturer,
                                        const char16_t* pszProduct) {
    LAYOUT_INTERFACE row;
    row.iface.nUsage = nUsage;
    row.iface.nInputReportLength = 65;
    row.iface.nOutputReportLength = 33;
    row.iface.nVendorId = nVendorId;
    row.iface.nProductId = nProductId;
    row.iface.nVersion = nVersion;
    row.iface.strManufacturer = pszManufacturer;
    row.iface.strProduct = pszProduct;
    // No serial number string unless a row gives one.
    row.iface.strSerialNumber = u"";
    return row;
}

inline LAYOUT_INTERFACE FamilyInterface(std::uint16_t nProductId, std::uint16_t nVersion,
                                        std::uint16_t nUsage = 0) {
    return LayoutInterface(DEVICE_VENDOR_ID, nProductId, nVersion, nUsage, u"Orvik",
                           nProductId == PRODUCT_ID_A ? u"Orvik2-A" : u"Orvik2-B");
}

inline LAYOUT_INTERFACE OtherInterface(std::uint16_t nVendorId, std::uint16_t nProductId,
                                       std::uint16_t nUsage = 0) {
    return LayoutInterface(nVendorId, nProductId, 0, nUsage, u"Other", u"Mouse");
}

// The interface as one of the named physical device's.
inline LAYOUT_INTERFACE Of(const char* pszDevice, LAYOUT_INTERFACE row) {
    row.strDevice = pszDevice;
    return row;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_services.emplace(HOST_SERVICES{.pHid = &m_bus,
                                         .pClock = &m_clock,
                                         .pImages = &m_images,
                                         .pRuntime = &m_runtime,
                                         .pPower = &m_power});
    }
    void TearDown() override {
        m_pHid.reset();
        m_services.reset();
    }

    CHID& Hid() {
        if (!m_pHid) {
            m_pHid = std::make_unique<CHID>();
        }
        return *m_pHid;
    }

    // Puts the rows on the bus after what is there, each row's device added
    // the first time its name is met. Returns the position of the first.
    int Place(const std::vector<LAYOUT_INTERFACE>& rows) {
        const int nFirst = m_bus.InterfaceCount();
        for (const LAYOUT_INTERFACE& row : rows) {
            PlaceRow(row);
        }
        return nFirst;
    }

    // The index on the bus of the device placed under a name.
    int DeviceNamed(const std::string& strDevice) const { return m_devices.at(strDevice); }

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    CMemoryImageSource m_images;
    CQuietRuntime m_runtime{L"orvik-update"};
    CSimPower m_power;
    std::unique_ptr<CHID> m_pHid;
    std::optional<CHostServicesScope> m_services;

private:
    void PlaceRow(const LAYOUT_INTERFACE& row) {
        const SIM_INTERFACE& wanted = row.iface;
        auto it = row.strDevice.empty() ? m_devices.end() : m_devices.find(row.strDevice);
        int nDevice = 0;
        int nPosition = 0;
        if (it != m_devices.end()) {
            nDevice = it->second;
            nPosition = m_bus.AddInterface(nDevice, wanted.nUsage);
        } else {
            nDevice = m_bus.AddDevice(Model(wanted), wanted.nUsage);
            nPosition = m_bus.InterfaceCount() - 1;
            if (!row.strDevice.empty()) {
                m_devices[row.strDevice] = nDevice;
            }
        }
        SIM_INTERFACE& iface = m_bus.Interface(nPosition);
        iface = wanted;
        iface.nDevice = nDevice;
        iface.bNoDeviceKey = row.strDevice.empty();
    }

    // The family's firmware for a family identity, else a device that
    // takes no feature reports.
    static std::unique_ptr<CSimDevice> Model(const SIM_INTERFACE& iface) {
        const std::uint16_t nVendorId = iface.nVendorId.value_or(0);
        const std::uint16_t nProductId = iface.nProductId.value_or(0);
        const std::uint16_t nVersion = iface.nVersion.value_or(0);
        if (nVendorId == DEVICE_VENDOR_ID &&
            (nProductId == PRODUCT_ID_A || nProductId == PRODUCT_ID_B)) {
            return std::make_unique<CSimOrvik2>(nVendorId, nProductId, nVersion, SIM_FAULTS{});
        }
        return std::make_unique<CSimDevice>(nVendorId, nProductId, nVersion);
    }

    std::map<std::string, int> m_devices;
};
