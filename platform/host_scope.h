// The one way to install the host services: a scope that holds them for as
// long as it lives. Entries, fixtures, fuzzers and benchmarks all use it.
#pragma once

#include "platform/host.h"

class CHostServicesScope {
public:
    // Installs exactly these services; a null member leaves that seam empty.
    explicit CHostServicesScope(const HOST_SERVICES& services);
    // Replaces one service and keeps the others that are installed now.
    explicit CHostServicesScope(CHidHost& hid);
    explicit CHostServicesScope(CClock& clock);
    explicit CHostServicesScope(CImageSource& images);
    explicit CHostServicesScope(CRuntime& runtime);
    explicit CHostServicesScope(CDialogBackend& dialogs);
    explicit CHostServicesScope(CDeviceLocks& locks);
    explicit CHostServicesScope(CPower& power);
    // Puts back what was installed when this scope began, so scopes nest;
    // they must end in the reverse order of their start.
    ~CHostServicesScope();

    // Not copyable: two owners would restore the same services twice.
    CHostServicesScope(const CHostServicesScope&) = delete;
    CHostServicesScope& operator=(const CHostServicesScope&) = delete;

private:
    HOST_SERVICES m_previous;
};
