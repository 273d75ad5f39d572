// The one owner of a platform's services: it makes the host's service of
// each seam (platform_factory.h) and installs them for as long as it lives,
// so that no main, test or benchmark writes the making out again.
#pragma once

#include <memory>
#include <optional>

#include "platform/host_scope.h"

class CPlatformServices {
public:
    // Makes this platform's service for every seam that `given` leaves
    // empty and installs them with the given ones, which must outlive the
    // owner (the simulator gives its bus, a test its dialog backend).
    // Nothing is installed when a service cannot be made.
    explicit CPlatformServices(const HOST_SERVICES& given = {});
    // Puts back what was installed before, then lets the services go.
    ~CPlatformServices() = default;
    CPlatformServices(const CPlatformServices&) = delete;
    CPlatformServices& operator=(const CPlatformServices&) = delete;

    // False when a service could not be made (out of memory).
    bool Ok() const { return m_scope.has_value(); }
    // Every seam's service while Ok().
    const HOST_SERVICES& Services() const { return m_services; }

private:
    std::unique_ptr<CHidHost> m_pHid;
    std::unique_ptr<CClock> m_pClock;
    std::unique_ptr<CImageSource> m_pImages;
    std::unique_ptr<CRuntime> m_pRuntime;
    std::unique_ptr<CDialogBackend> m_pDialogs;
    std::unique_ptr<CDeviceLocks> m_pLocks;
    std::unique_ptr<CPower> m_pPower;
    HOST_SERVICES m_services;
    // Last: it ends first, so nothing is installed once the services go.
    std::optional<CHostServicesScope> m_scope;
};
