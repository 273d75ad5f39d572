// Inputs that the fuzz targets found to break a property, kept as tests.
#include "device/orvik_defs.h"
#include "sim/sim_orvik2.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

class FuzzFinding : public CReliabilityTest {};

// fuzz_command_line: the device being updated never comes back after its
// reset, and another Orvik2 already at 2.05 is attached. The search after
// the reset finds the other device, and the run must not call that a
// successful update.
TEST_F(FuzzFinding, SuccessIsNotTakenFromAnotherDevice) {
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    const int nUpdated = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0200, faults);
    const int nBystander = m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);

    const int nStatus = Run({L"/s", L"/log", L"update.log"});

    EXPECT_TRUE(m_bus.Orvik2(nUpdated).ReceivedReset());
    EXPECT_FALSE(m_bus.Orvik2(nUpdated).IsPresent());
    EXPECT_FALSE(m_bus.Orvik2(nBystander).ReceivedReset());
    EXPECT_EQ(nStatus, 1) << m_runtime.m_strConsole;
    EXPECT_EQ(m_runtime.m_strConsole.find("FW update successful"), std::string::npos);
    for (const std::string& strMessage : LogMessages(ReadFile(PathOf("update.log")))) {
        EXPECT_EQ(strMessage.find("firmware updated from"), std::string::npos) << strMessage;
    }
}

} // namespace
