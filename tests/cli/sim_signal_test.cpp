// orvik-update-sim as a process in real time, stopped by a signal at a
// moment read from its trace (the 80th DATA block): every transfer that
// started gets its end of data and RESET, the log's entries are whole, and
// the process ends as the signal asks. Children start with the three
// signals at their default actions (a test runner may ignore SIGINT), or
// with SIGHUP ignored as under nohup.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

const std::string HELD = "Firmware transfer in progress: the updater stops when it has ended\n";
const std::string RESTARTING =
    "Update interrupted: the device is restarting; its version was not checked";

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the trace shows of the transfers (a SET line: time, "SET", the
// report in hex: id, command, length).
struct TRACE_COUNTS {
    int nStarts = 0;
    int nBlocks = 0;
    int nEndsOfData = 0;
    int nResets = 0;
};

TRACE_COUNTS CountTrace(const std::string& strTrace) {
    TRACE_COUNTS counts;
    std::size_t nStart = 0;
    while (nStart < strTrace.size()) {
        std::size_t nEnd = strTrace.find('\n', nStart);
        if (nEnd == std::string::npos) {
            break; // a line still being written
        }
        const std::string strLine = strTrace.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        const std::size_t nSet = strLine.find(" SET ");
        if (nSet == std::string::npos || strLine.size() < nSet + 11) {
            continue;
        }
        const std::string strCommand = strLine.substr(nSet + 7, 2);
        const std::string strLength = strLine.substr(nSet + 9, 2);
        if (strCommand == "01") {
            ++counts.nStarts;
        } else if (strCommand == "02") {
            ++(strLength == "00" ? counts.nEndsOfData : counts.nBlocks);
        } else if (strCommand == "ff") {
            ++counts.nResets;
        }
    }
    return counts;
}

struct SIGNAL_RUN {
    int nWait = 0; // waitpid's status
    std::string strOut;
    std::string strErr;
    std::string strLog;
    TRACE_COUNTS trace;
    bool bSignalled = false; // the moment came and the signal went
};

class SimSignalTest : public ::testing::Test {
protected:
    SimSignalTest()
        : m_dir(std::filesystem::path(testing::TempDir()) /
                ("orvik-signal-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(m_dir);
    }
    ~SimSignalTest() override {
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }

    // Runs the simulator with args, sends nSignal nTimes once the trace
    // shows the 80th DATA block, and waits for its end.
    SIGNAL_RUN Run(const std::vector<std::string>& args, int nSignal, int nTimes = 2,
                   bool bIgnoreHangup = false) {
        const std::string strTrace = (m_dir / "run.trace").string();
        const std::string strLog = (m_dir / "run.log").string();
        const std::string strOut = (m_dir / "out").string();
        const std::string strErr = (m_dir / "err").string();
        std::vector<std::string> argv = {ORVIK_UPDATE_SIM, "--sim-trace=" + strTrace};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"/log", strLog});
        CHILD_SETUP setup;
        setup.input = CHILD_STREAM::Inherited();
        setup.output = CHILD_STREAM::File(strOut);
        setup.errors = CHILD_STREAM::File(strErr);
        setup.bIgnoreHangup = bIgnoreHangup;

        SIGNAL_RUN run;
        CChildProcess sim;
        EXPECT_TRUE(sim.Start(argv, setup)) << sim.Errors();
        if (sim.Pid() <= 0) {
            return run;
        }
        // The moment is the trace's; the bound only keeps a broken run
        // from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (CountTrace(ReadAll(strTrace)).nBlocks >= 80) {
                for (int i = 0; i < nTimes; ++i) {
                    sim.Signal(nSignal);
                }
                run.bSignalled = true;
                break;
            }
            if (sim.HasEnded()) {
                ADD_FAILURE() << "ended before its 80th block";
                run.nWait = sim.WaitStatus();
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!run.bSignalled || !sim.Wait(60000)) {
            sim.Kill();
        }
        run.nWait = sim.WaitStatus();
        run.strOut = ReadAll(strOut);
        run.strErr = ReadAll(strErr);
        run.strLog = ReadAll(strLog);
        run.trace = CountTrace(ReadAll(strTrace));
        return run;
    }

    // Every transfer that started ended with its end of data and RESET.
    static void ExpectWholeTransfers(const SIGNAL_RUN& run, int nStarts) {
        EXPECT_EQ(run.trace.nStarts, nStarts);
        EXPECT_EQ(run.trace.nBlocks, 187 * nStarts);
        EXPECT_EQ(run.trace.nEndsOfData, nStarts);
        EXPECT_EQ(run.trace.nResets, nStarts);
    }
    // The log's entries without their time stamps; each whole (CR LF).
    static std::vector<std::string> Entries(const std::string& strLog) {
        std::vector<std::string> entries;
        std::size_t nStart = 0;
        while (nStart < strLog.size()) {
            const std::size_t nEnd = strLog.find("\r\n", nStart);
            EXPECT_NE(nEnd, std::string::npos) << "a cut entry: " << strLog.substr(nStart);
            if (nEnd == std::string::npos) {
                break;
            }
            entries.push_back(strLog.substr(nStart + 20, nEnd - nStart - 20));
            nStart = nEnd + 2;
        }
        return entries;
    }

    std::filesystem::path m_dir;
};

struct SIGNAL_CASE {
    const char* pszName;
    int nSignal;
};

void PrintTo(const SIGNAL_CASE& c, std::ostream* pStream) {
    *pStream << c.pszName;
}

class SimSignalOneDevice : public SimSignalTest,
                           public ::testing::WithParamInterface<SIGNAL_CASE> {};

// /s: the transfer ends whole, the run ends without the reset wait; SIGINT
// is raised again, SIGTERM and SIGHUP end with status 1.
TEST_P(SimSignalOneDevice, TheTransferEndsWhole) {
    const SIGNAL_RUN run = Run({"--sim-device=A:0204", "/s"}, GetParam().nSignal);
    ASSERT_TRUE(run.bSignalled);
    ExpectWholeTransfers(run, 1);
    EXPECT_EQ(run.strErr, HELD);
    EXPECT_TRUE(run.strOut.ends_with("complete!\n" + RESTARTING + "\n")) << run.strOut;
    EXPECT_EQ(Entries(run.strLog), std::vector<std::string>{RESTARTING});
    if (GetParam().nSignal == SIGINT) {
        EXPECT_TRUE(WIFSIGNALED(run.nWait) && WTERMSIG(run.nWait) == SIGINT) << run.nWait;
    } else {
        EXPECT_TRUE(WIFEXITED(run.nWait) && WEXITSTATUS(run.nWait) == 1) << run.nWait;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SimSignalOneDevice,
                         ::testing::Values(SIGNAL_CASE{"SIGINT", SIGINT},
                                           SIGNAL_CASE{"SIGTERM", SIGTERM},
                                           SIGNAL_CASE{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// /all: both transfers end whole, each device's entry after its serial.
TEST_F(SimSignalTest, EveryDeviceOfAllEndsWhole) {
    const SIGNAL_RUN run =
        Run({"--sim-device=A:0204", "--sim-device=B:0203", "/s", "/all"}, SIGTERM, 3);
    ASSERT_TRUE(run.bSignalled);
    ExpectWholeTransfers(run, 2);
    EXPECT_EQ(run.strErr, HELD);
    std::vector<std::string> entries = Entries(run.strLog);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries,
              (std::vector<std::string>{"[SIM0001] " + RESTARTING, "[SIM0002] " + RESTARTING}));
    EXPECT_TRUE(WIFEXITED(run.nWait) && WEXITSTATUS(run.nWait) == 1) << run.nWait;
}

// Under nohup SIGHUP stays ignored: the run goes on to its verdict.
TEST_F(SimSignalTest, AnIgnoredHangupStaysIgnored) {
    const SIGNAL_RUN run = Run({"--sim-device=A:0204", "/s"}, SIGHUP, 1, true);
    ASSERT_TRUE(run.bSignalled);
    ExpectWholeTransfers(run, 1);
    EXPECT_EQ(run.strErr, "");
    EXPECT_TRUE(run.strOut.ends_with("FW update successful\n")) << run.strOut;
    EXPECT_EQ(Entries(run.strLog),
              std::vector<std::string>{"Orvik2-A firmware updated from  2.04 to  2.05"});
    EXPECT_TRUE(WIFEXITED(run.nWait) && WEXITSTATUS(run.nWait) == 0) << run.nWait;
}

} // namespace
