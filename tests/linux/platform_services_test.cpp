// CPlatformServices: the Linux host's service of each seam not given, the
// given ones as they are, and what was installed before put back at its end.
#include <gtest/gtest.h>

#include <typeinfo>

#include "hosts/linux/device_lock_linux.h"
#include "hosts/linux/hid_host_hidapi.h"
#include "hosts/linux/posix_clock.h"
#include "hosts/linux/posix_runtime.h"
#include "hosts/linux/sleep_inhibitor.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_power.h"
#include "platform/platform_services.h"

namespace {

TEST(PlatformServices, MakesTheHostsOwnForEverySeamNotGiven) {
    const HOST_SERVICES before = HostServices();
    {
        const CPlatformServices services;
        ASSERT_TRUE(services.Ok());
        const HOST_SERVICES& installed = HostServices();
        EXPECT_EQ(installed.pHid, services.Services().pHid);
        EXPECT_EQ(installed.pPower, services.Services().pPower);
        EXPECT_EQ(typeid(*installed.pHid), typeid(CHidapiHost));
        EXPECT_EQ(typeid(*installed.pClock), typeid(CPosixClock));
        EXPECT_EQ(typeid(*installed.pRuntime), typeid(CPosixRuntime));
        EXPECT_EQ(typeid(*installed.pLocks), typeid(CHidrawDeviceLocks));
        EXPECT_EQ(typeid(*installed.pPower), typeid(CSleepInhibitor));
        EXPECT_NE(installed.pImages, nullptr);
        EXPECT_NE(installed.pDialogs, nullptr);
    }
    EXPECT_EQ(HostServices().pHid, before.pHid);
    EXPECT_EQ(HostServices().pPower, before.pPower);
}

// The simulator's way: its bus, clock and power given, the rest the host's.
TEST(PlatformServices, UsesTheServicesGivenAndMakesOnlyTheRest) {
    CVirtualClock clock;
    CSimBus bus(clock);
    CSimPower power;
    const CPlatformServices outer;
    {
        const CPlatformServices services(
            HOST_SERVICES{.pHid = &bus, .pClock = &clock, .pPower = &power});
        ASSERT_TRUE(services.Ok());
        EXPECT_EQ(HostServices().pHid, &bus);
        EXPECT_EQ(HostServices().pClock, &clock);
        EXPECT_EQ(HostServices().pPower, &power);
        EXPECT_EQ(typeid(*HostServices().pRuntime), typeid(CPosixRuntime));
        EXPECT_NE(HostServices().pRuntime, outer.Services().pRuntime);
    }
    EXPECT_EQ(HostServices().pHid, outer.Services().pHid);
    EXPECT_EQ(HostServices().pRuntime, outer.Services().pRuntime);
}

} // namespace
