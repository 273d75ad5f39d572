// The command-line download run on a simulated Orvik2: the update itself,
// the progress dots, every failure and the wait for the device's return.
#include <algorithm>
#include <vector>

#include "cli_fixture.h"
#include "device/chid.h"
#include "device/report.h"
#include "firmware/firmware_image.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/support/memory_image_source.h"

namespace {

constexpr const char* TRANSFER_DONE =
    "Device resetting... \nDo NOT disconnect device until download complete!\n";

bool IsDataBlock(const SIM_FEATURE_CALL& call) {
    return call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_DATA &&
           call.buffer[REPORT_LENGTH_BYTE] != 0;
}

bool IsReset(const SIM_FEATURE_CALL& call) {
    return call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_RESET;
}

class DownloadRunTest : public CCliTest {
protected:
    int DataBlocksSent() const {
        return static_cast<int>(
            std::count_if(m_bus.Record().begin(), m_bus.Record().end(), IsDataBlock));
    }
    bool ResetSent() const {
        return std::any_of(m_bus.Record().begin(), m_bus.Record().end(), IsReset);
    }
    // Time of the console text that ends the transfer.
    std::uint64_t TransferEndMs() const {
        for (const OUTPUT_EVENT& event : m_runtime.m_events) {
            if (!event.bLog && event.strText.starts_with("Do NOT disconnect")) {
                return event.nTimeMs;
            }
        }
        ADD_FAILURE() << "the transfer did not end";
        return 0;
    }
    std::uint64_t ResetTimeMs() const {
        auto it = std::find_if(m_bus.Record().begin(), m_bus.Record().end(), IsReset);
        return it == m_bus.Record().end() ? 0 : it->nTimeMs;
    }
    // Searches made after the transfer ended.
    std::vector<std::uint64_t> SearchesAfter(std::uint64_t nTimeMs) const {
        std::vector<std::uint64_t> times;
        for (std::uint64_t nSearch : m_host.m_searchTimes) {
            if (nSearch >= nTimeMs) {
                times.push_back(nSearch);
            }
        }
        return times;
    }
};

struct UPDATE_CASE {
    std::uint16_t nProductId;
    std::uint16_t nVersion;
    int nDeviceType;
    const char* pszLogText;
};

void PrintTo(const UPDATE_CASE& c, std::ostream* pStream) {
    *pStream << "product " << std::hex << c.nProductId << " at " << c.nVersion;
}

class UpdateTest : public DownloadRunTest, public ::testing::WithParamInterface<UPDATE_CASE> {};

TEST_P(UpdateTest, FlashesTheImageAndReportsSuccess) {
    const UPDATE_CASE& c = GetParam();
    int nDevice = m_bus.AddOrvik2(c.nProductId, c.nVersion);
    // The DATA blocks sent when each dot appears.
    std::vector<int> dotsAfter;
    m_runtime.m_onConsole = [&](const std::wstring& strText) {
        if (strText == L".") {
            dotsAfter.push_back(DataBlocksSent());
        }
    };
    std::wstring strLog = PathOf("update.log");

    EXPECT_EQ(Run({L"/s", L"/log", strLog}), 0);

    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "C:Downloading via command line\nDownload starting ........." +
                                    std::string(TRANSFER_DONE),
                                std::string("L:") + c.pszLogText, "C:FW update successful\n"}));
    EXPECT_EQ(dotsAfter, (std::vector<int>{19, 38, 56, 75, 94, 112, 131, 150, 168}));
    EXPECT_EQ(DataBlocksSent(), 187);

    // One 10 ms pause between blocks, and no other.
    std::vector<std::uint64_t> blockTimes;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        if (IsDataBlock(call)) {
            blockTimes.push_back(call.nTimeMs);
        }
    }
    for (std::size_t i = 1; i < blockTimes.size(); ++i) {
        ASSERT_EQ(blockTimes[i] - blockTimes[i - 1], 10u) << "before block " << i;
    }

    FIRMWARE_COPY image = LoadFirmwareImage(c.nDeviceType);
    ASSERT_NE(image.pBytes, nullptr);
    const std::vector<std::uint8_t>& flash = m_bus.Orvik2(nDevice).Flash();
    ASSERT_GE(flash.size(), image.nSize);
    EXPECT_TRUE(std::equal(image.pBytes.get(), image.pBytes.get() + image.nSize, flash.begin()));
    EXPECT_EQ(m_bus.Device(nDevice).Version(), 0x0205);
    EXPECT_EQ(m_runtime.m_strUnflushed, "");
    // One entry in the file, its line end stored as CR LF.
    std::string strEntry = c.pszLogText;
    strEntry.replace(strEntry.size() - 1, 1, "\r\n");
    std::string strLogFile = ReadFile(strLog);
    ASSERT_GE(strLogFile.size(), 20u);
    EXPECT_EQ(strLogFile.substr(20), strEntry);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, UpdateTest,
    ::testing::Values(UPDATE_CASE{0x1001, 0x0200, DEVICE_TYPE_A,
                                  "Orvik2-A firmware updated from  2.00 to  2.05\n"},
                      UPDATE_CASE{0x1002, 0x0204, DEVICE_TYPE_B,
                                  "Orvik2-B firmware updated from  2.04 to  2.05\n"}),
    [](const auto& info) {
        return ScenarioName(info.param.nDeviceType == DEVICE_TYPE_A ? "A" : "B");
    });

struct START_FAILURE_CASE {
    const char* pszScenario;
    SIM_FAULTS faults;
    int nCode;
};

void PrintTo(const START_FAILURE_CASE& c, std::ostream* pStream) {
    *pStream << c.pszScenario;
}

class StartFailureTest : public DownloadRunTest,
                         public ::testing::WithParamInterface<START_FAILURE_CASE> {};

TEST_P(StartFailureTest, ContinuesTheStartLineAndSendsNoBlock) {
    const START_FAILURE_CASE& c = GetParam();
    m_bus.AddOrvik2(0x1001, 0x0203, c.faults);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 1);
    std::string strText = "Orvik2 download start failed: " + std::to_string(c.nCode) + "\n";
    EXPECT_EQ(Transcript(),
              (std::vector<std::string>{"C:Downloading via command line\nDownload starting ",
                                        "L:" + strText, "C:" + strText}));
    EXPECT_EQ(DataBlocksSent(), 0);
    EXPECT_FALSE(ResetSent());
}

SIM_FAULTS StartFaults(bool bNak, std::optional<std::uint16_t> nCapacity,
                       std::optional<std::uint16_t> nBlockSize) {
    SIM_FAULTS faults;
    faults.bStartNak = bNak;
    faults.nCapacity = nCapacity;
    faults.nBlockSize = nBlockSize;
    return faults;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartFailureTest,
    ::testing::Values(
        START_FAILURE_CASE{"not acknowledged", StartFaults(true, {}, {}), START_NOT_ACKNOWLEDGED},
        START_FAILURE_CASE{"capacity one byte short", StartFaults(false, 5963, {}),
                           START_TOO_LARGE},
        START_FAILURE_CASE{"block size 0", StartFaults(false, {}, 0), START_BAD_BLOCK_SIZE},
        START_FAILURE_CASE{"block size 36", StartFaults(false, {}, 36), START_BAD_BLOCK_SIZE}),
    [](const auto& info) { return ScenarioName(info.param.pszScenario); });

struct BLOCK_FAILURE_CASE {
    const char* pszScenario;
    SIM_FAULTS faults;
    int nBlocksSent; // DATA requests sent, the failing one included
    const char* pszDots;
    int nCode;
};

SIM_FAULTS RefuseBlock(std::uint32_t nBlock, std::uint8_t byStatus) {
    SIM_FAULTS faults;
    faults.nRefuseBlock = nBlock;
    faults.byRefuseStatus = byStatus;
    return faults;
}

SIM_FAULTS BadReplyAt(std::uint32_t nBlock) {
    SIM_FAULTS faults;
    faults.nBadReplyBlock = nBlock;
    return faults;
}

SIM_FAULTS NoReplyAt(std::uint32_t nBlock) {
    SIM_FAULTS faults;
    faults.nNoReplyBlock = nBlock;
    return faults;
}

SIM_FAULTS UnplugAt(std::uint32_t nBlock) {
    SIM_FAULTS faults;
    faults.nUnplugBlock = nBlock;
    return faults;
}

SIM_FAULTS EndOfDataStatus(std::uint8_t byStatus) {
    SIM_FAULTS faults;
    faults.byEodStatus = byStatus;
    return faults;
}

void PrintTo(const BLOCK_FAILURE_CASE& c, std::ostream* pStream) {
    *pStream << c.pszScenario;
}

class BlockFailureTest : public DownloadRunTest,
                         public ::testing::WithParamInterface<BLOCK_FAILURE_CASE> {};

TEST_P(BlockFailureTest, FollowsTheDotsAndSendsNoReset) {
    const BLOCK_FAILURE_CASE& c = GetParam();
    int nDevice = m_bus.AddOrvik2(0x1002, 0x0204, c.faults);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 1);
    std::string strText = "Orvik2 download failure: " + std::to_string(c.nCode) + "\n";
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"C:Downloading via command line\n"
                                                      "Download starting " +
                                                          std::string(c.pszDots),
                                                      "L:" + strText, "C:" + strText}));
    EXPECT_EQ(DataBlocksSent(), c.nBlocksSent);
    EXPECT_FALSE(ResetSent());
    EXPECT_FALSE(m_bus.Orvik2(nDevice).ReceivedReset());
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockFailureTest,
    ::testing::Values(
        BLOCK_FAILURE_CASE{"refused with 0x85", RefuseBlock(30, 0x85), 31, ".", -123},
        BLOCK_FAILURE_CASE{"refused with 0x01 at the first block", RefuseBlock(0, 0x01), 1, "", 1},
        BLOCK_FAILURE_CASE{"refused with 0xFF", RefuseBlock(100, 0xFF), 101, ".....", -1},
        BLOCK_FAILURE_CASE{"wrong reply command", BadReplyAt(5), 6, "", DOWNLOAD_BAD_REPLY},
        // A missing reply leaves the request in the buffer: its length reads
        // as the status.
        BLOCK_FAILURE_CASE{"no reply", NoReplyAt(60), 61, "...", 32},
        BLOCK_FAILURE_CASE{"unplugged", UnplugAt(150), 151, "........", 32},
        BLOCK_FAILURE_CASE{"end of data refused", EndOfDataStatus(0x03), 187, ".........", 3}),
    [](const auto& info) { return ScenarioName(info.param.pszScenario); });

// An image of 100 bytes: the start of the built-in A image and its device
// descriptor, so that the device takes it as a whole image.
std::vector<std::uint8_t> ShortImage(CImageSource& builtin) {
    std::vector<std::uint8_t> image(100);
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    if (builtin.FindResource(IDR_FIRMWARE_A, L"BIN", &pData, &nSize) && nSize >= 100) {
        std::copy(pData, pData + 82, image.begin());
        std::copy(pData + nSize - 18, pData + nSize, image.begin() + 82);
    }
    return image;
}

TEST_F(DownloadRunTest, DotsFallBehindWhenABlockCoversSeveralTenths) {
    // Blocks of 32 bytes raise the tenths to 3, 6 and 9: one dot each.
    CMemoryImageSource images;
    images.Set(IDR_FIRMWARE_A, ShortImage(*m_pImages));
    const CHostServicesScope shortImages(images);
    m_bus.AddOrvik2(0x1001, 0x0204);
    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_EQ(Console(), "Downloading via command line\nDownload starting ..." +
                             std::string(TRANSFER_DONE) + "FW update successful\n");
    EXPECT_EQ(DataBlocksSent(), 4);
}

TEST_F(DownloadRunTest, DeviceBackAtFirstAttemptIsJudged2100MsAfterTheTransfer) {
    m_bus.AddOrvik2(0x1001, 0x0204);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 0);
    std::uint64_t nEnd = TransferEndMs();
    EXPECT_EQ(SearchesAfter(nEnd), std::vector<std::uint64_t>{nEnd + 2100});
    ASSERT_FALSE(m_runtime.m_events.empty());
    EXPECT_EQ(m_runtime.m_events.back().nTimeMs, nEnd + 2100);
}

TEST_F(DownloadRunTest, DeviceThatNeverReturnsIsGivenUpAfterTheFiftiethAttempt) {
    SIM_FAULTS faults;
    faults.bNoReturn = true;
    m_bus.AddOrvik2(0x1001, 0x0203, faults);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 1);
    EXPECT_EQ(Transcript(), (std::vector<std::string>{
                                "C:Downloading via command line\nDownload starting ........." +
                                    std::string(TRANSFER_DONE),
                                "L:Device re-enumeration failure after download\n",
                                "C:Device re-enumeration failure after download\n"}));
    std::uint64_t nEnd = TransferEndMs();
    std::vector<std::uint64_t> expected;
    for (std::uint64_t nAttempt = 1; nAttempt <= 50; ++nAttempt) {
        expected.push_back(nEnd + 2000 + 100 * nAttempt);
    }
    EXPECT_EQ(SearchesAfter(nEnd), expected);
    EXPECT_EQ(m_runtime.m_events.back().nTimeMs, nEnd + 7000);
}

TEST_F(DownloadRunTest, ReturnJustBeforeTheFiftiethAttemptStillCounts) {
    // The device leaves at the RESET request; the 50th search comes 7100 ms
    // later (100 ms for the RESET reply, 2000 ms, 50 times 100 ms).
    for (std::uint32_t nDelay : {7050u, 7150u}) {
        CVirtualClock clock;
        CSimBus bus(clock);
        const CHostServicesScope ownBus(bus);
        const CHostServicesScope ownClock(clock);
        SIM_FAULTS faults;
        faults.nReturnDelayMs = nDelay;
        bus.AddOrvik2(0x1001, 0x0204, faults);
        m_runtime.m_events.clear();
        int nStatus = Run({L"/s"});
        if (nDelay < 7100) {
            EXPECT_EQ(nStatus, 0);
            EXPECT_TRUE(Console().ends_with("FW update successful\n")) << Console();
        } else {
            EXPECT_EQ(nStatus, 1);
            EXPECT_TRUE(Console().ends_with("Device re-enumeration failure after download\n"))
                << Console();
        }
    }
}

TEST_F(DownloadRunTest, DeviceBackAtTheOldVersionIsAFailedUpdate) {
    SIM_FAULTS faults;
    faults.nReturnVersion = 0x0204;
    int nDevice = m_bus.AddOrvik2(0x1001, 0x0204, faults);
    EXPECT_EQ(Run({L"/s", L"/log", PathOf("run.log")}), 1);
    EXPECT_EQ(Transcript(),
              (std::vector<std::string>{
                  "C:Downloading via command line\nDownload starting ........." +
                      std::string(TRANSFER_DONE),
                  "L:Orvik2-A firmware update failed:  2.04 to  2.04\n", "C:FW update failed\n"}));
    EXPECT_TRUE(m_bus.Orvik2(nDevice).ReceivedReset());
}

TEST_F(DownloadRunTest, RefusalCodeSevenReadsAsACompletedTransfer) {
    // The device refuses block 40 with 7: no end of data, no RESET, and the
    // device, still at its old version, is found again at once.
    int nDevice = m_bus.AddOrvik2(0x1002, 0x0203, RefuseBlock(40, 0x07));
    EXPECT_EQ(Run({L"/s"}), 1);
    EXPECT_EQ(Console(), "Downloading via command line\nDownload starting .." +
                             std::string(TRANSFER_DONE) + "FW update failed\n");
    EXPECT_EQ(DataBlocksSent(), 41);
    EXPECT_FALSE(ResetSent());
    EXPECT_FALSE(m_bus.Orvik2(nDevice).ReceivedReset());
}

} // namespace
