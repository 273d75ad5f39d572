// The host services of this process: one implementation of each seam,
// chosen where the process (or a test) starts and used by the core. A
// program takes its platform's from CPlatformServices
// (platform/platform_services.h); a test puts its doubles in through
// CHostServicesScope.
#pragma once

#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/dialog_backend.h"
#include "platform/hid_host.h"
#include "platform/image_source.h"
#include "platform/power.h"
#include "platform/runtime.h"

struct HOST_SERVICES {
    CHidHost* pHid = nullptr;
    CClock* pClock = nullptr;
    CImageSource* pImages = nullptr;
    CRuntime* pRuntime = nullptr;
    CDialogBackend* pDialogs = nullptr;
    CDeviceLocks* pLocks = nullptr;
    CPower* pPower = nullptr;
};

// Installs the services; the objects must outlive their use. Everything
// but the registry's own test installs through CHostServicesScope
// (platform/host_scope.h), which puts the earlier services back.
void SetHostServices(const HOST_SERVICES& services);
const HOST_SERVICES& HostServices();

inline CHidHost& HidHost() {
    return *HostServices().pHid;
}
inline CClock& Clock() {
    return *HostServices().pClock;
}
inline CImageSource& ImageSource() {
    return *HostServices().pImages;
}
inline CRuntime& Runtime() {
    return *HostServices().pRuntime;
}
inline CDialogBackend& DialogBackend() {
    return *HostServices().pDialogs;
}
inline CPower& Power() {
    return *HostServices().pPower;
}
