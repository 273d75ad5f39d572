// The Win32 host's services, installed for the length of a test.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/platform_factory.h"

class CPlatformServices {
public:
    CPlatformServices()
        : m_pHid(CreatePlatformHidHost()), m_pClock(CreatePlatformClock()),
          m_pImages(CreatePlatformImageSource()), m_pRuntime(CreatePlatformRuntime()),
          m_pDialogs(CreatePlatformDialogBackend()) {
        HOST_SERVICES services;
        services.pHid = m_pHid.get();
        services.pClock = m_pClock.get();
        services.pImages = m_pImages.get();
        services.pRuntime = m_pRuntime.get();
        services.pDialogs = m_pDialogs.get();
        SetHostServices(services);
    }
    ~CPlatformServices() { SetHostServices(HOST_SERVICES{}); }
    CPlatformServices(const CPlatformServices&) = delete;
    CPlatformServices& operator=(const CPlatformServices&) = delete;

private:
    std::unique_ptr<CHidHost> m_pHid;
    std::unique_ptr<CClock> m_pClock;
    std::unique_ptr<CImageSource> m_pImages;
    std::unique_ptr<CRuntime> m_pRuntime;
    std::unique_ptr<CDialogBackend> m_pDialogs;
};
