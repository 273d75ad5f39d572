// The Win32 host's services, installed for the length of a test.
#pragma once

#include <memory>

#include "platform/host_scope.h"
#include "platform/platform_factory.h"

class CPlatformServices {
private:
    std::unique_ptr<CHidHost> m_pHid = CreatePlatformHidHost();
    std::unique_ptr<CClock> m_pClock = CreatePlatformClock();
    std::unique_ptr<CImageSource> m_pImages = CreatePlatformImageSource();
    std::unique_ptr<CRuntime> m_pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CDialogBackend> m_pDialogs = CreatePlatformDialogBackend();
    std::unique_ptr<CDeviceLocks> m_pLocks = CreatePlatformDeviceLocks();
    std::unique_ptr<CPower> m_pPower = CreatePlatformPower();
    // Installed once the services exist, and taken away before they go.
    CHostServicesScope m_scope{HOST_SERVICES{m_pHid.get(), m_pClock.get(), m_pImages.get(),
                                             m_pRuntime.get(), m_pDialogs.get(), m_pLocks.get(),
                                             m_pPower.get()}};
};
