// Compiled into each host's library (hosts/*/CMakeLists.txt), beside the
// factory it calls: the platform is chosen by what is linked, never here.
#include "platform/platform_services.h"

#include "platform/platform_factory.h"

namespace {

// The service given, or else the platform's own, made into *pOwned.
template <typename SERVICE>
SERVICE* GivenOrMade(SERVICE* pGiven, std::unique_ptr<SERVICE>* pOwned,
                     std::unique_ptr<SERVICE> (*pfnCreate)()) {
    if (pGiven != nullptr) {
        return pGiven;
    }
    *pOwned = pfnCreate();
    return pOwned->get();
}

} // namespace

CPlatformServices::CPlatformServices(const HOST_SERVICES& given) {
    m_services.pHid = GivenOrMade(given.pHid, &m_pHid, CreatePlatformHidHost);
    m_services.pClock = GivenOrMade(given.pClock, &m_pClock, CreatePlatformClock);
    m_services.pImages = GivenOrMade(given.pImages, &m_pImages, CreatePlatformImageSource);
    m_services.pRuntime = GivenOrMade(given.pRuntime, &m_pRuntime, CreatePlatformRuntime);
    m_services.pDialogs = GivenOrMade(given.pDialogs, &m_pDialogs, CreatePlatformDialogBackend);
    m_services.pLocks = GivenOrMade(given.pLocks, &m_pLocks, CreatePlatformDeviceLocks);
    m_services.pPower = GivenOrMade(given.pPower, &m_pPower, CreatePlatformPower);
    const HOST_SERVICES& s = m_services;
    if (s.pHid != nullptr && s.pClock != nullptr && s.pImages != nullptr && s.pRuntime != nullptr &&
        s.pDialogs != nullptr && s.pLocks != nullptr && s.pPower != nullptr) {
        m_scope.emplace(m_services);
    }
}
