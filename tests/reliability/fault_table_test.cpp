// The whole command-line update (/s /log) against every fault the simulated
// device can show. Each row says what the user must see on the console and
// in the log, the exit status, whether the device was told to restart, and
// what the device holds afterwards: its old firmware untouched, or the new
// image whole. A device never restarts into a half-written image.
#include <algorithm>

#include "device/report.h"
#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

enum DEVICE_AFTER {
    OLD_FIRMWARE, // never restarted, still at its old version
    NEW_FIRMWARE, // restarted holding the whole image
    NO_TRANSFER,  // not an Orvik2 being updated (no START reached it)
};

struct FAULT_ROW {
    const char* pszScenario;
    SIM_FAULTS faults;
    std::string strConsole; // after "Downloading via command line\n"
    std::string strLog;     // the one log message, "" for none
    int nStatus;
    bool bReset;
    DEVICE_AFTER nAfter;
    std::uint16_t nProductId = PRODUCT_ID_A;
    std::uint16_t nVersion = 0x0204;
    bool bSuccessor = false;    // an Orvik3 in place of the Orvik2
    bool bSecondDevice = false; // an Orvik2-B at 2.04 listed after it
};

// The built-in image of 5964 bytes goes in 187 blocks of 32 (blocks 0 to
// 186); a dot follows a block once another tenth has been sent.
const std::string DOTS_BEFORE_MIDDLE = "....";    // 93 blocks accepted
const std::string DOTS_BEFORE_LAST = "........."; // 186 blocks accepted
const std::string START = "Download starting ";
const std::string RESETTING =
    "Device resetting... \nDo NOT disconnect device until download complete!\n";
const std::string UPDATED = START + DOTS_BEFORE_LAST + RESETTING + "FW update successful\n";
const std::string NOT_BACK =
    START + DOTS_BEFORE_LAST + RESETTING + "Device re-enumeration failure after download\n";

std::string Failure(const std::string& strDots, int nCode) {
    return START + strDots + "Orvik2 download failure: " + std::to_string(nCode) + "\n";
}
std::string StartFailure(int nCode) {
    return START + "Orvik2 download start failed: " + std::to_string(nCode) + "\n";
}
std::string FailureLog(int nCode) {
    return "Orvik2 download failure: " + std::to_string(nCode);
}

const FAULT_ROW g_rows[] = {
    {"Orvik2-A at 2.04, healthy",
     {},
     UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05",
     0,
     true,
     NEW_FIRMWARE},
    {"Orvik2-B at 2.00, healthy",
     {},
     UPDATED,
     "Orvik2-B firmware updated from  2.00 to  2.05",
     0,
     true,
     NEW_FIRMWARE,
     PRODUCT_ID_B,
     0x0200},
    // Refusals: positive, negative, one that reads as "not started", one
    // that reads as a bad reply.
    {"refuses block 0 with 0x01", SIM_FAULTS{.nRefuseBlock = 0, .byRefuseStatus = 0x01},
     Failure("", 1), FailureLog(1), 1, false, OLD_FIRMWARE},
    {"refuses block 93 with 0x85", SIM_FAULTS{.nRefuseBlock = 93, .byRefuseStatus = 0x85},
     Failure(DOTS_BEFORE_MIDDLE, -123), FailureLog(-123), 1, false, OLD_FIRMWARE},
    {"refuses block 186 with 0xFF", SIM_FAULTS{.nRefuseBlock = 186, .byRefuseStatus = 0xFF},
     Failure(DOTS_BEFORE_LAST, -1), FailureLog(-1), 1, false, OLD_FIRMWARE},
    {"refuses block 93 with 0x08", SIM_FAULTS{.nRefuseBlock = 93, .byRefuseStatus = 0x08},
     Failure(DOTS_BEFORE_MIDDLE, 8), FailureLog(8), 1, false, OLD_FIRMWARE},
    // A refusal of 7 reads as a finished transfer: no RESET went out, so the
    // device is found again at its old version and the update has failed.
    {"refuses block 93 with 0x07", SIM_FAULTS{.nRefuseBlock = 93, .byRefuseStatus = 0x07},
     START + DOTS_BEFORE_MIDDLE + RESETTING + "FW update failed\n",
     "Orvik2-A firmware update failed:  2.04 to  2.04", 1, false, OLD_FIRMWARE},
    {"bad reply to block 0", SIM_FAULTS{.nBadReplyBlock = 0}, Failure("", 8), FailureLog(8), 1,
     false, OLD_FIRMWARE},
    {"bad reply to block 93", SIM_FAULTS{.nBadReplyBlock = 93}, Failure(DOTS_BEFORE_MIDDLE, 8),
     FailureLog(8), 1, false, OLD_FIRMWARE},
    {"bad reply to block 186", SIM_FAULTS{.nBadReplyBlock = 186}, Failure(DOTS_BEFORE_LAST, 8),
     FailureLog(8), 1, false, OLD_FIRMWARE},
    // No reply: the buffer still holds the request, whose byte 2 (the block
    // length, 32) reads as the status.
    {"no reply to block 0", SIM_FAULTS{.nNoReplyBlock = 0}, Failure("", 32), FailureLog(32), 1,
     false, OLD_FIRMWARE},
    {"no reply to block 186", SIM_FAULTS{.nNoReplyBlock = 186}, Failure(DOTS_BEFORE_LAST, 32),
     FailureLog(32), 1, false, OLD_FIRMWARE},
    {"unplugged at block 0", SIM_FAULTS{.nUnplugBlock = 0}, Failure("", 32), FailureLog(32), 1,
     false, OLD_FIRMWARE},
    {"unplugged at block 93", SIM_FAULTS{.nUnplugBlock = 93}, Failure(DOTS_BEFORE_MIDDLE, 32),
     FailureLog(32), 1, false, OLD_FIRMWARE},
    {"unplugged at block 186", SIM_FAULTS{.nUnplugBlock = 186}, Failure(DOTS_BEFORE_LAST, 32),
     FailureLog(32), 1, false, OLD_FIRMWARE},
    {"never returns after RESET", SIM_FAULTS{.bNoReturn = true}, NOT_BACK,
     "Device re-enumeration failure after download", 1, true, NEW_FIRMWARE},
    {"returns at the old version", SIM_FAULTS{.nReturnVersion = 0x0204},
     START + DOTS_BEFORE_LAST + RESETTING + "FW update failed\n",
     "Orvik2-A firmware update failed:  2.04 to  2.04", 1, true, NEW_FIRMWARE},
    {"returns at 3.00", SIM_FAULTS{.nReturnVersion = 0x0300},
     START + DOTS_BEFORE_LAST + RESETTING + "FW update failed\n",
     "Orvik2-A firmware update failed:  2.04 to  3.00", 1, true, NEW_FIRMWARE},
    {"returns late, after the first search", SIM_FAULTS{.nReturnDelayMs = 4000}, UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05", 0, true, NEW_FIRMWARE},
    {"block size 0", SIM_FAULTS{.nBlockSize = 0}, StartFailure(-5),
     "Orvik2 download start failed: -5", 1, false, OLD_FIRMWARE},
    {"block size 36", SIM_FAULTS{.nBlockSize = 36}, StartFailure(-5),
     "Orvik2 download start failed: -5", 1, false, OLD_FIRMWARE},
    {"block size 1", SIM_FAULTS{.nBlockSize = 1}, UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05", 0, true, NEW_FIRMWARE},
    {"block size 35", SIM_FAULTS{.nBlockSize = 35}, UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05", 0, true, NEW_FIRMWARE},
    {"capacity 5963, one below the image", SIM_FAULTS{.nCapacity = 5963}, StartFailure(-3),
     "Orvik2 download start failed: -3", 1, false, OLD_FIRMWARE},
    {"capacity 5964, the image's size", SIM_FAULTS{.nCapacity = 5964}, UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05", 0, true, NEW_FIRMWARE},
    {"START not acknowledged", SIM_FAULTS{.bStartNak = true}, StartFailure(-4),
     "Orvik2 download start failed: -4", 1, false, OLD_FIRMWARE},
    {"end of data refused with 0x03", SIM_FAULTS{.byEodStatus = 0x03}, Failure(DOTS_BEFORE_LAST, 3),
     FailureLog(3), 1, false, OLD_FIRMWARE},
    {"two devices: the first listed is updated, the second left alone",
     {},
     UPDATED,
     "Orvik2-A firmware updated from  2.04 to  2.05",
     0,
     true,
     NEW_FIRMWARE,
     PRODUCT_ID_A,
     0x0204,
     false,
     true},
    {"a successor device",
     {},
     "Orvik3 device found\n",
     "Orvik3 device found",
     1,
     false,
     NO_TRANSFER,
     PRODUCT_ID_A,
     0x0204,
     true},
};

void PrintTo(const FAULT_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class FaultTable : public CReliabilityTest, public ::testing::WithParamInterface<FAULT_ROW> {};

TEST_P(FaultTable, CommandLineRun) {
    const FAULT_ROW& row = GetParam();
    const int nDevice = row.bSuccessor ? m_bus.AddOrvik3(row.nVersion)
                                       : m_bus.AddOrvik2(row.nProductId, row.nVersion, row.faults);
    const int nSecond = row.bSecondDevice ? m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204) : -1;
    const std::wstring strLog = PathOf("update.log").wstring();

    const int nStatus = Run({L"/s", L"/log", strLog});

    EXPECT_EQ(m_runtime.m_strConsole, "Downloading via command line\n" + row.strConsole);
    const std::vector<std::string> expectedLog =
        row.strLog.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.strLog};
    EXPECT_EQ(LogMessages(ReadFile(strLog)), expectedLog);
    EXPECT_EQ(nStatus, row.nStatus);
    EXPECT_EQ(ResetsSent() > 0, row.bReset);

    if (row.nAfter == NO_TRANSFER) {
        EXPECT_TRUE(std::none_of(m_bus.Record().begin(), m_bus.Record().end(),
                                 [](const SIM_FEATURE_CALL& call) {
                                     return call.bSet &&
                                            call.buffer[REPORT_CMD_BYTE] != CMD_IDENTIFY;
                                 }))
            << "a request other than IDENTIFY reached a device that is not updated";
        return;
    }
    const CSimOrvik2& device = m_bus.Orvik2(nDevice);
    const std::vector<std::uint8_t> image =
        BuiltinImage(row.nProductId == PRODUCT_ID_A ? IDR_FIRMWARE_A : IDR_FIRMWARE_B);
    ASSERT_EQ(image.size(), 5964u);
    const bool bWholeImage = device.Flash().size() >= image.size() &&
                             std::equal(image.begin(), image.end(), device.Flash().begin());
    if (device.ReceivedReset()) {
        EXPECT_TRUE(device.HasValidImage() && bWholeImage)
            << "the device restarted without the whole image in its flash";
    }
    if (row.nAfter == OLD_FIRMWARE) {
        EXPECT_FALSE(device.ReceivedReset());
        EXPECT_EQ(device.Version(), row.nVersion) << "the device no longer runs its old firmware";
    } else {
        EXPECT_TRUE(device.ReceivedReset());
        EXPECT_TRUE(device.HasValidImage() && bWholeImage);
        EXPECT_EQ(device.ResetCount(), 1);
    }
    if (nSecond >= 0) {
        const CSimOrvik2& second = m_bus.Orvik2(nSecond);
        EXPECT_FALSE(second.ReceivedReset());
        EXPECT_EQ(second.BlocksReceived(), 0u);
        EXPECT_EQ(second.Version(), 0x0204);
        EXPECT_TRUE(std::none_of(
            m_bus.Record().begin(), m_bus.Record().end(),
            [nSecond](const SIM_FEATURE_CALL& call) { return call.nDevice == nSecond; }))
            << "a feature report reached the second device";
    }
}

std::string RowName(const ::testing::TestParamInfo<FAULT_ROW>& info) {
    return ScenarioTestName(info.param.pszScenario, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(g_rows), RowName);

} // namespace
