#include "tests/win32/power_probe.h"

#include "hosts/win32/win32.h"

std::uint32_t ProbeTakeExecutionState() {
    // The system says what was asked before only when asked anew.
    return ::SetThreadExecutionState(ES_CONTINUOUS);
}
