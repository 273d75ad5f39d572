// The built orvik-update-sim as a process: a whole command-line run on its
// simulated bus, with virtual time, judged by its stdout and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

struct PROCESS_RESULT {
    std::string strOutput;
    int nStatus;
};

// Runs the simulator with args after its name, its errors dropped, within
// a bound.
PROCESS_RESULT RunSim(std::vector<std::string> args) {
    PROCESS_RESULT result{"", -1};
    args.insert(args.begin(), ORVIK_UPDATE_SIM);
    CChildProcess sim;
    CHILD_SETUP setup;
    setup.input = CHILD_STREAM::Inherited();
    setup.errors = CHILD_STREAM::Null();
    if (!sim.Start(args, setup)) {
        return result;
    }
    if (!sim.ReadUntilClosed(60000) || !sim.Wait(60000)) {
        sim.Kill();
    }
    result.strOutput = sim.Output();
    result.nStatus = sim.ExitStatus();
    return result;
}

TEST(SimProcessTest, UpdatesTheSimulatedDevice) {
    PROCESS_RESULT result = RunSim({"--sim-virtual-time", "--sim-device=B:0203", "/s"});
    EXPECT_EQ(result.strOutput, "Downloading via command line\n"
                                "Download starting .........Device resetting... \n"
                                "Do NOT disconnect device until download complete!\n"
                                "FW update successful\n");
    EXPECT_EQ(result.nStatus, 0);
}

TEST(SimProcessTest, ReportsAMissingDevice) {
    PROCESS_RESULT result = RunSim({"--sim-virtual-time", "--sim-none", "/S"});
    EXPECT_EQ(result.strOutput, "Downloading via command line\nNo Orvik2 device connected\n");
    EXPECT_EQ(result.nStatus, 1);
}

TEST(SimProcessTest, WritesTheTraceToTheFileOfTheGivenBytes) {
    // A Latin-1 "\xE9" and a stray "\xFF": no UTF-8, as a Linux name may be.
    const std::string strStem = testing::TempDir() + "orvik-sim-" + std::to_string(getpid());
    const std::filesystem::path named(strStem + "-caf\xE9-\xFF.trace");
    const std::filesystem::path replaced(strStem + "-caf\xEF\xBF\xBD-\xEF\xBF\xBD.trace");
    std::filesystem::remove(named);
    std::filesystem::remove(replaced);

    PROCESS_RESULT result = RunSim({"--sim-virtual-time", "--sim-trace=" + named.string(), "/s"});
    const bool bReplacedName = std::filesystem::exists(replaced);
    std::ifstream trace(named, std::ios::binary);
    const bool bNamed = trace.is_open();
    std::string strFirstLine;
    std::getline(trace, strFirstLine);
    trace.close();
    std::filesystem::remove(named);
    std::filesystem::remove(replaced);

    EXPECT_EQ(result.nStatus, 0) << result.strOutput;
    EXPECT_FALSE(bReplacedName) << "the trace went to a name with U+FFFD in it";
    EXPECT_TRUE(bNamed) << "no trace at the name given";
    EXPECT_EQ(strFirstLine, "0 SET 0008" + std::string(76, '0'));
}

// What the program says about itself ends the run at once, with status 0,
// whatever else is on the command line.
TEST(SimProcessTest, PrintsItsUsageAndVersion) {
    PROCESS_RESULT result = RunSim({"--sim-virtual-time", "/s", "/?"});
    EXPECT_TRUE(result.strOutput.starts_with("Usage: orvik-update ")) << result.strOutput;
    EXPECT_EQ(result.nStatus, 0);
    result = RunSim({"--sim-virtual-time", "--version", "/s"});
    EXPECT_EQ(result.strOutput,
              std::string("orvik-update ") + ORVIK_PROJECT_VERSION + " (built-in firmware 2.05)\n");
    EXPECT_EQ(result.nStatus, 0);
}

// Two devices at once, each line after its serial.
TEST(SimProcessTest, UpdatesEveryDeviceAtOnce) {
    PROCESS_RESULT result = RunSim(
        {"--sim-virtual-time", "--sim-device=A", "--sim-device=B:0205:serial=LAB", "/s", "/all"});
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_TRUE(result.strOutput.starts_with("Downloading via command line\n"));
    EXPECT_NE(result.strOutput.find("[SIM0001] FW update successful\n"), std::string::npos)
        << result.strOutput;
    EXPECT_NE(result.strOutput.find("[LAB] Orvik2 at latest version\n"), std::string::npos)
        << result.strOutput;
}

// On Linux an absolute path after /log is the log's name.
TEST(SimProcessTest, TakesAnAbsoluteLogName) {
    const std::filesystem::path log = std::filesystem::absolute(testing::TempDir()) /
                                      ("orvik-sim-absolute-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    PROCESS_RESULT result =
        RunSim({"--sim-virtual-time", "--sim-device=A:0205", "/s", "/log", log.string()});
    std::ifstream file(log, std::ios::binary);
    const std::string strLog((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    file.close();
    std::filesystem::remove(log);
    EXPECT_EQ(result.strOutput, "Downloading via command line\nOrvik2 at latest version\n");
    EXPECT_EQ(result.nStatus, 0);
    EXPECT_TRUE(strLog.ends_with(" : Orvik2 at latest version\r\n")) << strLog;
}

} // namespace
