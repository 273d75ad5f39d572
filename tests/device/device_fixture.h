// Host services for the device tests: the scripted HID host, virtual time,
// a runtime that records the debug channel and the keep-awake requests, and
// a table of test images.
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
#include "platform/host_scope.h"
#include "tests/device/scripted_host.h"

class CTestRuntime : public CRuntime {
public:
    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return L"orvik-update"; }
    void WriteConsole(const std::wstring& strText) override { m_strConsole += strText; }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring&) override { return nullptr; }
    void DebugOutput(const std::wstring& strText) override { m_debug.push_back(strText); }
    void KeepSystemAwake(bool bAwake) override { m_awake.push_back(bAwake); }

    std::wstring m_strConsole;
    std::vector<std::wstring> m_debug;
    std::vector<bool> m_awake;
};

class CTestImages : public CImageSource {
public:
    bool FindResource(std::uint16_t nId, const wchar_t* pszType, const std::uint8_t** ppData,
                      std::uint32_t* pnSize) override {
        auto it = m_images.find(nId);
        if (std::wstring(pszType) != L"BIN" || it == m_images.end()) {
            return false;
        }
        *ppData = it->second.data();
        *pnSize = static_cast<std::uint32_t>(it->second.size());
        return true;
    }

    std::map<std::uint16_t, std::vector<std::uint8_t>> m_images;
};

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
        m_services.emplace(HOST_SERVICES{
            .pHid = &m_host, .pClock = &m_clock, .pImages = &m_images, .pRuntime = &m_runtime});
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
    CTestImages m_images;
    CTestRuntime m_runtime;
    std::unique_ptr<CHID> m_pHid;
    std::optional<CHostServicesScope> m_services;
};
