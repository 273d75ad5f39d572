// Host services for the device tests: the scripted HID host, virtual time,
// the quiet runtime (it records the debug channel), the simulator's power
// (it records the keep-awake requests) and test images in memory.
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
#include "hosts/sim/sim_power.h"
#include "platform/host_scope.h"
#include "tests/device/scripted_host.h"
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

inline SCRIPTED_INTERFACE FamilyInterface(std::uint16_t nProductId, std::uint16_t nVersion,
                                          std::uint16_t nUsage = 0) {
    SCRIPTED_INTERFACE iface;
    iface.nVendorId = DEVICE_VENDOR_ID;
    iface.nProductId = nProductId;
    iface.nVersion = nVersion;
    iface.nUsage = nUsage;
    iface.strManufacturer = u"Orvik";
    iface.strProduct = nProductId == PRODUCT_ID_A ? u"Orvik2-A" : u"Orvik2-B";
    return iface;
}

inline SCRIPTED_INTERFACE OtherInterface(std::uint16_t nVendorId, std::uint16_t nProductId,
                                         std::uint16_t nUsage = 0) {
    SCRIPTED_INTERFACE iface;
    iface.nVendorId = nVendorId;
    iface.nProductId = nProductId;
    iface.nUsage = nUsage;
    iface.strManufacturer = u"Other";
    iface.strProduct = u"Mouse";
    return iface;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_services.emplace(HOST_SERVICES{.pHid = &m_host,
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

    CTestClock m_clock;
    CScriptedHost m_host{m_clock};
    CMemoryImageSource m_images;
    CQuietRuntime m_runtime{L"orvik-update"};
    CSimPower m_power;
    std::unique_ptr<CHID> m_pHid;
    std::optional<CHostServicesScope> m_services;
};
