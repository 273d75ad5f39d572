// The trace line and the trace file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_trace.h"
#include "platform/utf8_text.h"
#include "tests/sim/sim_fixture.h"

namespace {

// The test names its files in UTF-8, which the paths of both platforms take
// as such; the trace takes the same name as wide text.
std::filesystem::path Utf8Path(const std::string& strUtf8) {
    return std::filesystem::path(std::u8string(strUtf8.begin(), strUtf8.end()));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SimTrace, FormatsOneLinePerCall) {
    SIM_FEATURE_CALL call{1234, true, 0, {}, true, 0};
    call.buffer[1] = 0x02;
    call.buffer[2] = 0xAB;
    call.buffer[39] = 0x0F;
    EXPECT_EQ(FormatTraceLine(call, 1000), "234 SET 0002ab" + std::string(72, '0') + "0f\n");
    call.bSet = false;
    call.nTimeMs = 5;
    EXPECT_EQ(FormatTraceLine(call, 5), "0 GET 0002ab" + std::string(72, '0') + "0f\n");
    // With several devices attached, the line names the device, counting from 1.
    call.nDevice = 2;
    EXPECT_EQ(FormatTraceLine(call, 5, true), "0 GET 0002ab" + std::string(72, '0') + "0f 3\n");
}

// The devices of a fleet call from their own threads. Every line reaches
// the file whole, each device's in the order of its calls, and closing the
// trace writes out what is still pending.
TEST(SimTrace, LinesFromSeveralThreadsAreKeptWholeAndInOrder) {
    const std::filesystem::path path = Utf8Path(testing::TempDir() + "orvik-sim-trace-threads.txt");
    std::error_code error;
    std::filesystem::remove(path, error);
    constexpr int DEVICES = 4;
    constexpr std::uint64_t CALLS = 500;
    {
        CSimTrace trace;
        ASSERT_TRUE(trace.Open(path.wstring(), 0, true));
        std::vector<std::thread> threads;
        for (int nDevice = 0; nDevice < DEVICES; ++nDevice) {
            threads.emplace_back([&trace, nDevice] {
                for (std::uint64_t nCall = 0; nCall < CALLS; ++nCall) {
                    trace.Write(SIM_FEATURE_CALL{nCall, nCall % 2 == 0, nDevice, {}, true, 0});
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    std::istringstream lines(ReadFile(path));
    std::uint64_t nextCall[DEVICES] = {};
    std::string strLine;
    while (std::getline(lines, strLine)) {
        std::istringstream fields(strLine);
        std::uint64_t nTime = 0;
        std::string strKind, strHex;
        int nDevice = 0;
        ASSERT_TRUE(fields >> nTime >> strKind >> strHex >> nDevice) << strLine;
        ASSERT_TRUE(nDevice >= 1 && nDevice <= DEVICES) << strLine;
        EXPECT_EQ(strHex, std::string(80, '0')) << strLine;
        EXPECT_EQ(strKind, nTime % 2 == 0 ? "SET" : "GET") << strLine;
        EXPECT_EQ(nTime, nextCall[nDevice - 1]++) << "device " << nDevice << " out of order";
    }
    for (int nDevice = 0; nDevice < DEVICES; ++nDevice) {
        EXPECT_EQ(nextCall[nDevice], CALLS) << "lines of device " << nDevice + 1;
    }
    std::filesystem::remove(path, error);
}

TEST(SimTrace, AppendsTheBusCallsToTheFile) {
    const std::string strPath = testing::TempDir() + "orvik-sim-trace-\xc3\xa9.txt";
    const std::filesystem::path path = Utf8Path(strPath);
    std::error_code error;
    std::filesystem::remove(path, error);
    {
        std::ofstream existing(path, std::ios::binary);
        existing << "kept\n";
    }

    {
        CSimRig rig;
        rig.m_clock.Advance(700);
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        CSimTrace trace;
        ASSERT_TRUE(trace.Open(WideFromUtf8(strPath), rig.m_clock.NowMs()));
        rig.m_bus.SetCallObserver([&trace](const SIM_FEATURE_CALL& call) { trace.Write(call); });

        const HID_HANDLE hDevice = rig.OpenAt(0);
        REPORT buffer = CSimRig::Request(CMD_IDENTIFY);
        rig.m_bus.SetFeature(hDevice, buffer.data(), 40);
        rig.m_clock.Pause(50);
        buffer[1] = 0;
        rig.m_bus.GetFeature(hDevice, buffer.data(), 40);

        // Out before the trace is closed.
        trace.Flush();
        EXPECT_EQ(ReadFile(path), "kept\n"
                                  "0 SET 0008" +
                                      std::string(76, '0') +
                                      "\n"
                                      "50 GET 000802" +
                                      std::string(74, '0') + "\n");
    }
    // Closed first: an open file cannot be removed everywhere.
    std::filesystem::remove(path, error);
}

TEST(SimTrace, AFileThatCannotBeOpenedIsReported) {
    CSimTrace trace;
    EXPECT_FALSE(trace.Open(WideFromUtf8(testing::TempDir() + "no-such-dir/trace.txt"), 0));
}

} // namespace
