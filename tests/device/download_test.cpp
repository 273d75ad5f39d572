// The download engine against a scripted device: result codes with the state
// and image copy after each, the counters and bytes of whole transfers, and
// the end of data and RESET with their pauses.
#include <map>
#include <optional>

#include "tests/device/device_fixture.h"

namespace {

constexpr std::uint32_t BUILTIN_SIZE = 5964;

// What the scripted device answers. Blocks count from 0.
struct DEVICE_SCRIPT {
    bool bStartAck = true;
    bool bStartNoReply = false;
    std::uint16_t nCapacity = 6144;
    std::uint16_t nBlockSize = 32;
    std::map<std::uint32_t, std::uint8_t> refusals; // block -> status
    std::optional<std::uint32_t> nBadReplyBlock;
    bool bDataNoReply = false;
    std::uint8_t byEodStatus = 0;
    bool bEodBadReply = false;
    bool bEodNoReply = false;
};

class DownloadTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_images.m_images[IDR_FIRMWARE_A] = PatternImage(BUILTIN_SIZE);
        m_images.m_images[IDR_FIRMWARE_B] = PatternImage(64);
        m_host.m_interfaces = {FamilyInterface(PRODUCT_ID_A, 0x0204)};
        ASSERT_NE(Hid().FindDevice(), 0);
        m_host.m_replier = [this](const REPORT_BYTES& request, std::uint8_t* pBuffer) {
            return Reply(request, pBuffer);
        };
    }

    // The reply goes into the buffer only when the device answers at all.
    // Bytes the engine does not read carry noise, so a request built in the
    // buffer of an earlier reply shows any byte left uncleared.
    bool Reply(const REPORT_BYTES& request, std::uint8_t* pBuffer) {
        const DEVICE_SCRIPT& s = m_script;
        REPORT_BYTES reply;
        reply.fill(0xA5);
        reply[0] = 0;
        if (request[1] == CMD_START) {
            if (s.bStartNoReply) {
                return false;
            }
            m_nBlocks = 0;
            reply[1] = s.bStartAck ? CMD_START : 0xEE;
            reply[5] = static_cast<std::uint8_t>(s.nCapacity & 0xFF);
            reply[6] = static_cast<std::uint8_t>(s.nCapacity >> 8);
            reply[7] = static_cast<std::uint8_t>(s.nBlockSize & 0xFF);
            reply[8] = static_cast<std::uint8_t>(s.nBlockSize >> 8);
        } else if (request[1] == CMD_DATA && request[2] == 0) {
            if (s.bEodNoReply) {
                return false;
            }
            reply[1] = s.bEodBadReply ? 0xEE : CMD_DATA;
            reply[2] = s.byEodStatus;
        } else if (request[1] == CMD_DATA) {
            const std::uint32_t nBlock = m_nBlocks++;
            if (s.bDataNoReply) {
                return false;
            }
            reply[1] = nBlock == s.nBadReplyBlock ? 0xEE : CMD_DATA;
            auto it = s.refusals.find(nBlock);
            reply[2] = it == s.refusals.end() ? 0 : it->second;
        }
        std::copy(reply.begin(), reply.end(), pBuffer);
        return true;
    }

    std::vector<SCRIPTED_CALL> SetsWithCommand(std::uint8_t byCommand) const {
        std::vector<SCRIPTED_CALL> sets;
        for (const SCRIPTED_CALL& call : m_host.SetCalls()) {
            if (call.buffer[1] == byCommand) {
                sets.push_back(call);
            }
        }
        return sets;
    }

    static bool IsEndOfData(const SCRIPTED_CALL& call) {
        return call.buffer[1] == CMD_DATA && call.buffer[2] == 0;
    }

    DEVICE_SCRIPT m_script;
    std::uint32_t m_nBlocks = 0;
};

struct START_CASE {
    const char* pszName;
    int nType;
    DEVICE_SCRIPT script;
    int nResult;
};

DEVICE_SCRIPT Script(std::uint16_t nCapacity, std::uint16_t nBlockSize) {
    DEVICE_SCRIPT s;
    s.nCapacity = nCapacity;
    s.nBlockSize = nBlockSize;
    return s;
}

DEVICE_SCRIPT Nak() {
    DEVICE_SCRIPT s;
    s.bStartAck = false;
    return s;
}

DEVICE_SCRIPT StartNoReply() {
    DEVICE_SCRIPT s;
    s.bStartNoReply = true;
    return s;
}

class StartTest : public DownloadTest, public ::testing::WithParamInterface<START_CASE> {};

TEST_P(StartTest, ResultStateAndImageCopy) {
    const START_CASE& c = GetParam();
    m_script = c.script;
    const std::uint64_t nStart = m_clock.NowMs();

    EXPECT_EQ(Hid().StartDownload(c.nType), c.nResult);

    const bool bNoImage = c.nResult == START_NO_IMAGE;
    EXPECT_EQ(SetsWithCommand(CMD_START).size(), bNoImage ? 0u : 1u);
    EXPECT_EQ(m_host.m_calls.size(), bNoImage ? 0u : 2u);
    EXPECT_EQ(m_clock.NowMs() - nStart, bNoImage ? 0u : 100u);
    EXPECT_EQ(Hid().m_nState, c.nResult == 0 ? DL_STARTED : DL_IDLE);
    EXPECT_EQ(Hid().m_pImage != nullptr, c.nResult == 0);
    EXPECT_EQ(m_runtime.m_awake, c.nResult == 0 ? std::vector<bool>{true} : std::vector<bool>{});
    if (!bNoImage) {
        const std::uint32_t nSize = c.nType == DEVICE_TYPE_A ? BUILTIN_SIZE : 64;
        EXPECT_EQ(Hid().m_nImageSize, nSize);
        EXPECT_EQ(Hid().m_nBytesRemaining, nSize);
        EXPECT_EQ(Hid().m_nOffset, 0);
    }

    // A refused start leaves nothing to send.
    m_host.m_calls.clear();
    const int nNext = Hid().DownloadNextBlock();
    if (c.nResult == 0) {
        EXPECT_EQ(nNext, 0);
        EXPECT_EQ(m_host.m_calls.size(), 2u);
    } else {
        EXPECT_EQ(nNext, DOWNLOAD_NOT_STARTED);
        EXPECT_TRUE(m_host.m_calls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartDownload, StartTest,
    ::testing::Values(
        START_CASE{"VariantA", DEVICE_TYPE_A, {}, 0}, START_CASE{"VariantB", DEVICE_TYPE_B, {}, 0},
        START_CASE{"SuccessorHasNoImage", DEVICE_TYPE_SUCCESSOR, {}, START_NO_IMAGE},
        START_CASE{"TypeZeroHasNoImage", 0, {}, START_NO_IMAGE},
        START_CASE{"UnknownTypeHasNoImage", 7, {}, START_NO_IMAGE},
        START_CASE{"NotAcknowledged", DEVICE_TYPE_A, Nak(), START_NOT_ACKNOWLEDGED},
        START_CASE{"NoStartReply", DEVICE_TYPE_A, StartNoReply(), START_NOT_ACKNOWLEDGED},
        START_CASE{"CapacityEqualsImage", DEVICE_TYPE_A, Script(BUILTIN_SIZE, 32), 0},
        START_CASE{"CapacityOneBelowImage", DEVICE_TYPE_A, Script(BUILTIN_SIZE - 1, 32),
                   START_TOO_LARGE},
        START_CASE{"BlockSizeZero", DEVICE_TYPE_A, Script(6144, 0), START_BAD_BLOCK_SIZE},
        START_CASE{"BlockSize36", DEVICE_TYPE_A, Script(6144, 36), START_BAD_BLOCK_SIZE},
        START_CASE{"BlockSize35", DEVICE_TYPE_A, Script(6144, 35), 0},
        // The block size is judged before the capacity.
        START_CASE{"BadBlockSizeBeforeCapacity", DEVICE_TYPE_A, Script(10, 0),
                   START_BAD_BLOCK_SIZE},
        START_CASE{"BlockSizeWithLowByte32", DEVICE_TYPE_A, Script(6144, 0x0120),
                   START_BAD_BLOCK_SIZE}),
    [](const ::testing::TestParamInfo<START_CASE>& info) { return info.param.pszName; });

TEST_F(DownloadTest, StartReplyFieldsAreLittleEndian) {
    // Capacity 0x174C = 5964 and block size 0x0020 = 32.
    m_script = Script(0x174C, 0x0020);
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    EXPECT_EQ(Hid().m_nCapacity, 5964u);
    EXPECT_EQ(Hid().m_nBlockSize, 32u);
    REPORT_BYTES start{};
    start[1] = CMD_START;
    EXPECT_EQ(m_host.m_calls.at(0).buffer, start);
}

struct SHAPE_CASE {
    std::uint32_t nImageSize;
    std::uint16_t nBlockSize;
    std::uint32_t nCalls;
};

class TransferShapeTest : public DownloadTest, public ::testing::WithParamInterface<SHAPE_CASE> {};

TEST_P(TransferShapeTest, CountersBlocksAndFiller) {
    const SHAPE_CASE& c = GetParam();
    const std::vector<std::uint8_t> image = PatternImage(c.nImageSize);
    m_images.m_images[IDR_FIRMWARE_A] = image;
    m_script = Script(6144, c.nBlockSize);
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    m_host.m_calls.clear();

    const std::uint32_t b = c.nBlockSize;
    std::vector<std::uint8_t> received;
    for (std::uint32_t k = 1; k <= c.nCalls; ++k) {
        const std::size_t nCallsBefore = m_host.m_calls.size();
        const int nResult = Hid().DownloadNextBlock();
        ASSERT_EQ(nResult, k < c.nCalls ? 0 : DOWNLOAD_DONE) << "call " << k;
        const std::uint32_t nSent = std::min(k * b, c.nImageSize);
        EXPECT_EQ(Hid().m_nBytesRemaining, c.nImageSize - nSent) << "call " << k;
        EXPECT_EQ(Hid().m_nOffset, static_cast<std::int32_t>(k * b)) << "call " << k;

        // The DATA request of this call.
        const SCRIPTED_CALL& data = m_host.m_calls.at(nCallsBefore);
        ASSERT_TRUE(data.bSet);
        const std::uint32_t nOffset = (k - 1) * b;
        EXPECT_EQ(data.buffer[0], 0);
        EXPECT_EQ(data.buffer[1], CMD_DATA);
        EXPECT_EQ(data.buffer[2], b);
        EXPECT_EQ(data.buffer[3], nOffset & 0xFF);
        EXPECT_EQ(data.buffer[4], nOffset >> 8);
        const std::uint32_t nImageBytes = std::min(b, c.nImageSize - nOffset);
        received.insert(received.end(), data.buffer.begin() + 5,
                        data.buffer.begin() + 5 + nImageBytes);
        for (std::uint32_t i = 5 + nImageBytes; i < FEATURE_REPORT_SIZE; ++i) {
            EXPECT_EQ(data.buffer[i], 0) << "call " << k << " byte " << i;
        }
        // Data replies are fetched at once.
        EXPECT_EQ(m_host.m_calls.at(nCallsBefore + 1).nTimeMs, data.nTimeMs);
    }
    EXPECT_EQ(received, image);
    EXPECT_EQ(Hid().m_nBytesRemaining, 0u);
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
    EXPECT_EQ(m_runtime.m_awake, (std::vector<bool>{true, false}));

    // The call count is exact: one DATA per call, then end of data and RESET.
    const std::vector<SCRIPTED_CALL> sets = m_host.SetCalls();
    ASSERT_EQ(sets.size(), c.nCalls + 2);
    REPORT_BYTES endOfData{};
    endOfData[1] = CMD_DATA;
    REPORT_BYTES reset{};
    reset[1] = CMD_RESET;
    EXPECT_EQ(sets[c.nCalls].buffer, endOfData);
    EXPECT_EQ(sets[c.nCalls + 1].buffer, reset);

    m_host.m_calls.clear();
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(m_host.m_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(DownloadNextBlock, TransferShapeTest,
                         ::testing::Values(SHAPE_CASE{BUILTIN_SIZE, 32, 187}, SHAPE_CASE{64, 32, 2},
                                           SHAPE_CASE{35, 35, 1}, SHAPE_CASE{1, 35, 1},
                                           SHAPE_CASE{71, 35, 3}, SHAPE_CASE{5, 1, 5}),
                         [](const ::testing::TestParamInfo<SHAPE_CASE>& info) {
                             return "Image" + std::to_string(info.param.nImageSize) + "Block" +
                                    std::to_string(info.param.nBlockSize);
                         });

TEST_F(DownloadTest, BuiltInSizedImageLastBlockAndReset) {
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    const std::vector<std::uint8_t>& image = m_images.m_images[IDR_FIRMWARE_A];
    for (int k = 1; k <= 186; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0) << k;
    }
    m_host.m_calls.clear();
    ASSERT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_DONE);
    EXPECT_EQ(Hid().m_nOffset, 5984);
    EXPECT_EQ(Hid().m_nBytesRemaining, 0u);

    // DATA, end of data, RESET: each a set and a get.
    ASSERT_EQ(m_host.m_calls.size(), 6u);
    const REPORT_BYTES& last = m_host.m_calls[0].buffer;
    EXPECT_EQ(last[2], 0x20);
    EXPECT_EQ(last[3], 0x40);
    EXPECT_EQ(last[4], 0x17);
    EXPECT_TRUE(std::equal(last.begin() + 5, last.begin() + 17, image.begin() + 5952));
    EXPECT_TRUE(std::all_of(last.begin() + 17, last.begin() + 37, [](auto by) { return by == 0; }));
    const SCRIPTED_CALL& eodReply = m_host.m_calls[3];
    const SCRIPTED_CALL& resetSet = m_host.m_calls[4];
    const SCRIPTED_CALL& resetGet = m_host.m_calls[5];
    EXPECT_TRUE(IsEndOfData(m_host.m_calls[2]));
    EXPECT_EQ(resetSet.buffer[1], CMD_RESET);
    EXPECT_EQ(resetSet.nTimeMs - eodReply.nTimeMs, 400u);
    EXPECT_EQ(resetGet.nTimeMs - resetSet.nTimeMs, 100u);
}

TEST_F(DownloadTest, DataRequestAtOffset320) {
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    }
    m_host.m_calls.clear();
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const REPORT_BYTES& data = m_host.m_calls.at(0).buffer;
    const std::vector<std::uint8_t>& image = m_images.m_images[IDR_FIRMWARE_A];
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x20, 0x40, 0x01}));
    EXPECT_TRUE(std::equal(data.begin() + 5, data.begin() + 37, image.begin() + 320));
    EXPECT_EQ(data[37], 0);
    EXPECT_EQ(data[38], 0);
    EXPECT_EQ(data[39], 0);
}

struct FAILURE_CASE {
    const char* pszName;
    DEVICE_SCRIPT script;
    std::uint32_t nFailingCall; // 1-based call of DownloadNextBlock that fails
    int nResult;
    bool bEndOfDataSent;
};

DEVICE_SCRIPT Refuse(std::uint32_t nBlock, std::uint8_t byStatus) {
    DEVICE_SCRIPT s;
    s.refusals[nBlock] = byStatus;
    return s;
}

// The wrong command byte comes with a status, which is then not read.
DEVICE_SCRIPT BadReplyAt(std::uint32_t nBlock) {
    DEVICE_SCRIPT s;
    s.nBadReplyBlock = nBlock;
    s.refusals[nBlock] = 0x85;
    return s;
}

DEVICE_SCRIPT EndOfData(std::uint8_t byStatus, bool bBadReply) {
    DEVICE_SCRIPT s;
    s.byEodStatus = byStatus;
    s.bEodBadReply = bBadReply;
    return s;
}

DEVICE_SCRIPT DataNoReply() {
    DEVICE_SCRIPT s;
    s.bDataNoReply = true;
    return s;
}

class FailureTest : public DownloadTest, public ::testing::WithParamInterface<FAILURE_CASE> {};

TEST_P(FailureTest, EndsTheTransferAndSendsNothingMore) {
    const FAILURE_CASE& c = GetParam();
    m_script = c.script;
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    for (std::uint32_t k = 1; k < c.nFailingCall; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0) << k;
    }
    const std::size_t nSetsBefore = m_host.SetCalls().size();

    EXPECT_EQ(Hid().DownloadNextBlock(), c.nResult);

    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
    EXPECT_EQ(m_runtime.m_awake, (std::vector<bool>{true, false}));
    // The refused block is counted as sent.
    EXPECT_EQ(Hid().m_nOffset, static_cast<std::int32_t>(32 * c.nFailingCall));
    const std::vector<SCRIPTED_CALL> sets = m_host.SetCalls();
    ASSERT_EQ(sets.size(), nSetsBefore + (c.bEndOfDataSent ? 2 : 1));
    EXPECT_FALSE(IsEndOfData(sets[nSetsBefore]));
    if (c.bEndOfDataSent) {
        EXPECT_TRUE(IsEndOfData(sets.back()));
    }
    EXPECT_TRUE(SetsWithCommand(CMD_RESET).empty());

    m_host.m_calls.clear();
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(m_host.m_calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DownloadNextBlock, FailureTest,
    ::testing::Values(FAILURE_CASE{"Refusal85IsMinus123", Refuse(29, 0x85), 30, -123, false},
                      FAILURE_CASE{"Refusal01", Refuse(0, 0x01), 1, 1, false},
                      FAILURE_CASE{"RefusalFFLooksNotStarted", Refuse(5, 0xFF), 6, -1, false},
                      FAILURE_CASE{"Refusal07LooksDone", Refuse(5, 0x07), 6, 7, false},
                      FAILURE_CASE{"Refusal80", Refuse(5, 0x80), 6, -128, false},
                      FAILURE_CASE{"Refusal7F", Refuse(5, 0x7F), 6, 127, false},
                      FAILURE_CASE{"RefusalOfTheLastBlock", Refuse(186, 0x08), 187, 8, false},
                      FAILURE_CASE{"BadDataReply", BadReplyAt(3), 4, DOWNLOAD_BAD_REPLY, false},
                      FAILURE_CASE{"DataReplyIsTheRequest", DataNoReply(), 1, 32, false},
                      FAILURE_CASE{"EndOfDataRefused", EndOfData(0x03, false), 187, 3, true},
                      FAILURE_CASE{"EndOfDataBadReply", EndOfData(0x05, true), 187,
                                   DOWNLOAD_BAD_REPLY, true}),
    [](const ::testing::TestParamInfo<FAILURE_CASE>& info) { return info.param.pszName; });

// No reply to the end of data is no confirmation of the image: the device
// is not told to restart into it.
TEST_F(DownloadTest, EndOfDataWithoutAReplyIsABadReplyAndNoResetFollows) {
    m_script.bEodNoReply = true;
    m_images.m_images[IDR_FIRMWARE_A] = PatternImage(64);
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    EXPECT_EQ(Hid().DownloadNextBlock(), 0);
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_BAD_REPLY);
    EXPECT_TRUE(SetsWithCommand(CMD_RESET).empty());
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
}

TEST_F(DownloadTest, NothingIsSentBeforeAStart) {
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(m_host.m_calls.empty());
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
}

TEST_F(DownloadTest, StartsAgainAfterARefusedStartAndAfterDone) {
    m_images.m_images[IDR_FIRMWARE_A] = PatternImage(64);
    m_script.bStartAck = false;
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), START_NOT_ACKNOWLEDGED);

    m_script.bStartAck = true;
    for (int nRun = 0; nRun < 2; ++nRun) {
        ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0) << nRun;
        EXPECT_EQ(Hid().m_nBytesRemaining, 64u);
        EXPECT_EQ(Hid().m_nOffset, 0);
        EXPECT_EQ(Hid().DownloadNextBlock(), 0);
        EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_DONE);
    }
    EXPECT_EQ(SetsWithCommand(CMD_START).size(), 3u);
    EXPECT_EQ(SetsWithCommand(CMD_RESET).size(), 2u);
    EXPECT_EQ(m_runtime.m_awake, (std::vector<bool>{true, false, true, false}));
}

TEST_F(DownloadTest, StartDuringATransfer) {
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const std::uint8_t* pFirstCopy = Hid().m_pImage.get();

    // No image: the open transfer is left as it is.
    EXPECT_EQ(Hid().StartDownload(DEVICE_TYPE_SUCCESSOR), START_NO_IMAGE);
    EXPECT_EQ(Hid().m_nState, DL_SENDING);
    EXPECT_EQ(Hid().m_pImage.get(), pFirstCopy);
    EXPECT_EQ(Hid().m_nOffset, 32);

    // A new image replaces the copy and restarts the counters.
    m_images.m_images[IDR_FIRMWARE_B] = std::vector<std::uint8_t>(64, 0x3C);
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_B), 0);
    EXPECT_EQ(Hid().m_nState, DL_STARTED);
    EXPECT_EQ(Hid().m_nImageSize, 64u);
    EXPECT_EQ(Hid().m_nOffset, 0);
    EXPECT_EQ(m_runtime.m_awake, std::vector<bool>{true});
    m_host.m_calls.clear();
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const REPORT_BYTES& data = m_host.m_calls.at(0).buffer;
    EXPECT_EQ(data[3], 0); // offset 0 again
    EXPECT_TRUE(
        std::all_of(data.begin() + 5, data.begin() + 37, [](auto by) { return by == 0x3C; }));

    // A refused restart ends the open transfer's keep-awake too.
    m_script.nCapacity = 10;
    EXPECT_EQ(Hid().StartDownload(DEVICE_TYPE_B), START_TOO_LARGE);
    EXPECT_EQ(m_runtime.m_awake, (std::vector<bool>{true, false}));
    EXPECT_EQ(Hid().m_pImage, nullptr);
}

} // namespace
