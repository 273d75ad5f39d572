// The power service: the system's execution state for the span of a transfer.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/platform_services.h"
#include "tests/win32/power_probe.h"

TEST(Win32Power, TransferKeepsTheSystemAwakeUntilItEnds) {
    const CPlatformServices services;
    ASSERT_TRUE(services.Ok());
    const std::uint32_t AWAKE = PROBE_ES_CONTINUOUS | PROBE_ES_SYSTEM_REQUIRED;

    Power().KeepSystemAwake(true);
    EXPECT_EQ(ProbeTakeExecutionState() & AWAKE, AWAKE);

    Power().KeepSystemAwake(true);
    Power().KeepSystemAwake(false);
    EXPECT_EQ(ProbeTakeExecutionState() & PROBE_ES_SYSTEM_REQUIRED, 0u);
}
