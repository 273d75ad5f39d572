// Faults of the console: a reader of stdout that goes away in the middle of
// a run. The process must go on and finish the update it started; console
// text is lost like any other console error.
#include <sstream>

#include "device/report.h"
#include "tests/reliability/child_updater.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

class ConsoleFaults : public CReliabilityTest {};

// The SET requests of a trace file, by their command byte.
std::vector<int> TracedCommands(const std::string& strTrace) {
    std::vector<int> commands;
    std::istringstream lines(strTrace);
    std::string strTime;
    std::string strKind;
    std::string strHex;
    while (lines >> strTime >> strKind >> strHex) {
        if (strKind == "SET" && strHex.size() >= 2 * (REPORT_CMD_BYTE + 1)) {
            commands.push_back(std::stoi(strHex.substr(2 * REPORT_CMD_BYTE, 2), nullptr, 16));
        }
    }
    return commands;
}

// orvik-update-sim | head -1: the reader takes the first line and leaves.
// The pipe has room for that line only, so the simulator is still at its
// next text (before any DATA) when the reader goes; it must send the whole
// image and RESET and end with status 0, not die by SIGPIPE.
TEST_F(ConsoleFaults, SimulatorOutlivesAReaderThatLeavesAfterTheFirstLine) {
#ifndef ORVIK_UPDATE_SIM
    GTEST_SKIP() << "no orvik-update-sim in this build";
#else
    const std::string strFirstLine = "Downloading via command line\n";
    CChildUpdater sim;
    ASSERT_TRUE(sim.Start(ORVIK_UPDATE_SIM, {"--sim-virtual-time", "--sim-trace=trace.txt", "/s"},
                          {.nConsoleRoom = static_cast<int>(strFirstLine.size())}));
    // Its first feature call comes after the first line.
    ASSERT_TRUE(WaitForFile("trace.txt", [](const std::string& strTrace) {
        return strTrace.find('\n') != std::string::npos;
    })) << "no feature call";
    sim.CloseConsole();

    int nStatus = -1;
    ASSERT_TRUE(sim.Wait(30, &nStatus)) << "the simulator did not end";
    EXPECT_EQ(nStatus, 0) << "128 + the signal when it was killed (141: SIGPIPE)";
    const std::vector<int> commands = TracedCommands(ReadFile("trace.txt"));
    ASSERT_FALSE(commands.empty());
    EXPECT_NE(std::find(commands.begin(), commands.end(), CMD_DATA), commands.end());
    EXPECT_EQ(commands.back(), CMD_RESET);
#endif
}

} // namespace
