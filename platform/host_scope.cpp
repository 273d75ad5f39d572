#include "platform/host_scope.h"

namespace {

// The services installed now with one of them replaced.
template <typename SERVICE>
HOST_SERVICES Replaced(SERVICE* HOST_SERVICES::*pMember, SERVICE& service) {
    HOST_SERVICES services = HostServices();
    services.*pMember = &service;
    return services;
}

} // namespace

CHostServicesScope::CHostServicesScope(const HOST_SERVICES& services) : m_previous(HostServices()) {
    SetHostServices(services);
}

CHostServicesScope::CHostServicesScope(CHidHost& hid)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pHid, hid)) {}

CHostServicesScope::CHostServicesScope(CClock& clock)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pClock, clock)) {}

CHostServicesScope::CHostServicesScope(CImageSource& images)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pImages, images)) {}

CHostServicesScope::CHostServicesScope(CRuntime& runtime)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pRuntime, runtime)) {}

CHostServicesScope::CHostServicesScope(CDialogBackend& dialogs)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pDialogs, dialogs)) {}

CHostServicesScope::CHostServicesScope(CDeviceLocks& locks)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pLocks, locks)) {}

CHostServicesScope::CHostServicesScope(CPower& power)
    : CHostServicesScope(Replaced(&HOST_SERVICES::pPower, power)) {}

CHostServicesScope::~CHostServicesScope() {
    SetHostServices(m_previous);
}
