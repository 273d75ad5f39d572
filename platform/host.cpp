#include "platform/host.h"

namespace {
HOST_SERVICES g_services;
}

void SetHostServices(const HOST_SERVICES& services) {
    g_services = services;
}

const HOST_SERVICES& HostServices() {
    return g_services;
}
