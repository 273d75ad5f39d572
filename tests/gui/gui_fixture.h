// A whole update dialog on the simulated bus: virtual clock, built-in
// images, a quiet runtime and the scripted dialog backend.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gui/app.h"
#include "device/chid.h"
#include "firmware/builtin_images.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "platform/host.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/support/fake_dialog_backend.h"

// The runtime of a program named updater.exe that shows nothing.
class CQuietRuntime : public CRuntime {
public:
    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return L"C:\\Tools\\updater.exe"; }
    void WriteConsole(const std::wstring& strText) override { m_strConsole += strText; }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring&) override { return nullptr; }
    void DebugOutput(const std::wstring&) override {}

    std::wstring m_strConsole;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOST_SERVICES services;
        services.pHid = &m_bus;
        services.pClock = &m_clock;
        services.pImages = m_pImages.get();
        services.pRuntime = &m_runtime;
        services.pDialogs = &m_dialog;
        SetHostServices(services);
        ASSERT_TRUE(theApp.InitInstance());
    }

    void TearDown() override {
        // The connection outlives dialogs by design; each test starts afresh.
        delete g_pDialogHid;
        g_pDialogHid = nullptr;
        SetHostServices(HOST_SERVICES{});
    }

    CSimOrvik2& Orvik2(int nDevice) { return static_cast<CSimOrvik2&>(m_bus.Device(nDevice)); }

    // Runs a CGui modally with fnScript as the user; returns DoModal's result.
    int RunDialog(CFakeDialogBackend::SCRIPT fnScript) {
        m_dialog.SetScript(std::move(fnScript));
        CGui gui;
        return gui.DoModal();
    }

    // Feature calls with the given command byte in the request, so far.
    int SetFeatureCount(std::uint8_t byCommand) const {
        int nCount = 0;
        for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
            nCount += call.bSet && call.buffer[1] == byCommand ? 1 : 0;
        }
        return nCount;
    }

    CVirtualClock m_clock;
    CSimBus m_bus{m_clock};
    std::unique_ptr<CImageSource> m_pImages = CreateBuiltinImageSource();
    CQuietRuntime m_runtime;
    CFakeDialogBackend m_dialog{&m_clock};
};

inline std::wstring VersionLine(const wchar_t* pszVersion) {
    return std::wstring(L"Device Connected - FW Version: ") + pszVersion;
}
