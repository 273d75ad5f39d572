// A whole update dialog on the simulated bus: virtual clock, built-in
// images, a quiet runtime and the scripted dialog backend.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/chid.h"
#include "firmware/builtin_images.h"
#include "gui/app.h"
#include "gui/gui.h"
#include "gui/resource.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "hosts/sim/sim_orvik2.h"
#include "platform/host_scope.h"
#include "tests/support/fake_dialog_backend.h"
#include "tests/support/quiet_runtime.h"

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(theApp.InitInstance()); }

    void TearDown() override {
        // The connection outlives dialogs by design; each test starts afresh.
        delete g_pDialogHid;
        g_pDialogHid = nullptr;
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
    // A program named updater.exe that shows nothing.
    CQuietRuntime m_runtime{L"C:\\Tools\\updater.exe"};
    CFakeDialogBackend m_dialog{&m_clock};
    CSimDeviceLocks m_locks;
    CHostServicesScope m_services{
        HOST_SERVICES{&m_bus, &m_clock, m_pImages.get(), &m_runtime, &m_dialog, &m_locks}};
};

inline std::wstring VersionLine(const wchar_t* pszVersion) {
    return std::wstring(L"Device Connected - FW Version: ") + pszVersion;
}
