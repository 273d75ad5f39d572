// The download engine on the simulated bus: result codes with the state and
// image copy after each, the counters and bytes of whole transfers, and the
// end of data and RESET with their pauses. The Orvik2 model takes the image
// into its flash, so each case is also checked by what the device saw and
// holds.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_orvik2.h"
#include "hosts/sim/sim_protocol.h"
#include "tests/device/device_fixture.h"
#include "tests/support/device_descriptor.h"

namespace {

constexpr std::uint32_t BUILTIN_SIZE = 5964;
constexpr std::uint32_t IMAGE_B_SIZE = 64;
constexpr std::uint16_t OLD_VERSION = 0x0204;
constexpr std::uint16_t NEW_VERSION = 0x0205;

// A pattern image of nSize bytes ending in the device descriptor of
// nProductId at NEW_VERSION, so the device accepts it at the end of data.
// An image shorter than a descriptor is the pattern alone.
std::vector<std::uint8_t> DeviceImage(std::uint32_t nSize, std::uint16_t nProductId) {
    std::vector<std::uint8_t> image = PatternImage(nSize);
    EndWithDeviceDescriptor(image, DEVICE_VENDOR_ID, nProductId, NEW_VERSION);
    return image;
}

SIM_REPORT Request(std::uint8_t byCommand) {
    SIM_REPORT request{};
    request[REPORT_CMD_BYTE] = byCommand;
    return request;
}

class DownloadTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_images.Set(IDR_FIRMWARE_A, DeviceImage(BUILTIN_SIZE, PRODUCT_ID_A));
        m_images.Set(IDR_FIRMWARE_B, DeviceImage(IMAGE_B_SIZE, PRODUCT_ID_B));
    }

    // Puts an Orvik2 at OLD_VERSION with these faults on the bus and finds
    // it; the record starts after that. Its replies carry noise in every byte
    // the protocol leaves undefined, so a request built in the buffer of an
    // earlier reply shows any byte left uncleared.
    [[nodiscard]] bool Attach(SIM_FAULTS faults = {}, std::uint16_t nProductId = PRODUCT_ID_A) {
        faults.bReplyNoise = true;
        m_nDevice = m_bus.AddOrvik2(nProductId, OLD_VERSION, faults);
        const bool bFound = Hid().FindDevice() != 0;
        m_bus.ClearRecord();
        return bFound;
    }

    CSimOrvik2& Device() { return m_bus.Orvik2(m_nDevice); }
    const std::vector<SIM_FEATURE_CALL>& Record() const { return m_bus.Record(); }

    std::vector<SIM_FEATURE_CALL> SetsWithCommand(std::optional<std::uint8_t> byCommand) const {
        std::vector<SIM_FEATURE_CALL> sets;
        for (const SIM_FEATURE_CALL& call : Record()) {
            if (call.bSet && (!byCommand || call.buffer[REPORT_CMD_BYTE] == *byCommand)) {
                sets.push_back(call);
            }
        }
        return sets;
    }
    std::vector<SIM_FEATURE_CALL> Sets() const { return SetsWithCommand(std::nullopt); }

    static bool IsEndOfData(const SIM_FEATURE_CALL& call) {
        return call.buffer[REPORT_CMD_BYTE] == CMD_DATA && call.buffer[REPORT_LENGTH_BYTE] == 0;
    }

    // The device's flash starts with the first nBytes of image.
    bool FlashStartsWith(const std::vector<std::uint8_t>& image, std::size_t nBytes) {
        const std::vector<std::uint8_t>& flash = Device().Flash();
        return nBytes <= image.size() && nBytes <= flash.size() &&
               std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(nBytes),
                          flash.begin());
    }

    int m_nDevice = -1;
};

struct START_CASE {
    const char* pszScenario;
    int nType = DEVICE_TYPE_A;
    SIM_FAULTS faults = {};
    int nResult = 0;
    std::uint16_t nProductId = PRODUCT_ID_A;
};

class StartTest : public DownloadTest, public ::testing::WithParamInterface<START_CASE> {};

TEST_P(StartTest, ResultStateAndImageCopy) {
    const START_CASE& c = GetParam();
    ASSERT_TRUE(Attach(c.faults, c.nProductId));
    const std::uint64_t nStart = m_clock.NowMs();

    EXPECT_EQ(Hid().StartDownload(c.nType), c.nResult);

    const bool bNoImage = c.nResult == START_NO_IMAGE;
    EXPECT_EQ(SetsWithCommand(CMD_START).size(), bNoImage ? 0u : 1u);
    EXPECT_EQ(Record().size(), bNoImage ? 0u : 2u);
    EXPECT_EQ(m_clock.NowMs() - nStart, bNoImage ? 0u : 100u);
    EXPECT_EQ(Hid().m_nState, c.nResult == 0 ? DL_STARTED : DL_IDLE);
    EXPECT_EQ(Hid().m_pImage != nullptr, c.nResult == 0);
    EXPECT_EQ(m_power.Requests(), c.nResult == 0 ? std::vector<bool>{true} : std::vector<bool>{});
    const bool bImageB = c.nType == DEVICE_TYPE_B;
    const std::vector<std::uint8_t>& image =
        m_images.Image(bImageB ? IDR_FIRMWARE_B : IDR_FIRMWARE_A);
    if (bNoImage) {
        // The device never heard of a transfer.
        EXPECT_FALSE(Device().InTransfer());
        EXPECT_TRUE(Device().Flash().empty());
    } else {
        EXPECT_EQ(Hid().m_nImageSize, image.size());
        EXPECT_EQ(Hid().m_nBytesRemaining, image.size());
        EXPECT_EQ(Hid().m_nOffset, 0);
    }

    // A refused start leaves nothing to send.
    m_bus.ClearRecord();
    const int nNext = Hid().DownloadNextBlock();
    if (c.nResult == 0) {
        EXPECT_EQ(nNext, 0);
        EXPECT_EQ(Record().size(), 2u);
        const std::size_t nBlock = c.faults.nBlockSize.value_or(SIM_DEFAULT_BLOCK_SIZE);
        EXPECT_TRUE(FlashStartsWith(image, std::min(nBlock, image.size())));
    } else {
        EXPECT_EQ(nNext, DOWNLOAD_NOT_STARTED);
        EXPECT_TRUE(Record().empty());
    }
    EXPECT_EQ(Device().BlocksReceived(), c.nResult == 0 ? 1u : 0u);
}

const START_CASE START_CASES[] = {
    {.pszScenario = "Orvik2-A at 2.04 opens a transfer for the A image"},
    {.pszScenario = "Orvik2-B at 2.04 opens a transfer for the B image",
     .nType = DEVICE_TYPE_B,
     .nProductId = PRODUCT_ID_B},
    {.pszScenario = "the successor's type has no image, nothing is sent",
     .nType = DEVICE_TYPE_SUCCESSOR,
     .nResult = START_NO_IMAGE},
    {.pszScenario = "type 0 has no image, nothing is sent", .nType = 0, .nResult = START_NO_IMAGE},
    {.pszScenario = "type 7 has no image, nothing is sent", .nType = 7, .nResult = START_NO_IMAGE},
    {.pszScenario = "Orvik2-A answers START with a wrong command byte",
     .faults = {.bStartNak = true},
     .nResult = START_NOT_ACKNOWLEDGED},
    {.pszScenario = "Orvik2-A takes START and never replies",
     .faults = {.bStartNoReply = true},
     .nResult = START_NOT_ACKNOWLEDGED},
    {.pszScenario = "Orvik2-A with a capacity of the image's size",
     .faults = {.nCapacity = BUILTIN_SIZE}},
    {.pszScenario = "Orvik2-A with a capacity one byte below the image",
     .faults = {.nCapacity = BUILTIN_SIZE - 1},
     .nResult = START_TOO_LARGE},
    {.pszScenario = "Orvik2-A announces block size 0",
     .faults = {.nBlockSize = 0},
     .nResult = START_BAD_BLOCK_SIZE},
    {.pszScenario = "Orvik2-A announces block size 36",
     .faults = {.nBlockSize = 36},
     .nResult = START_BAD_BLOCK_SIZE},
    {.pszScenario = "Orvik2-A announces block size 35", .faults = {.nBlockSize = 35}},
    {.pszScenario = "Orvik2-A announces block size 0 and capacity 10, the block size is judged "
                    "first",
     .faults = {.nBlockSize = 0, .nCapacity = 10},
     .nResult = START_BAD_BLOCK_SIZE},
    {.pszScenario = "Orvik2-A announces block size 0x0120, whose low byte is 32",
     .faults = {.nBlockSize = 0x0120},
     .nResult = START_BAD_BLOCK_SIZE},
};

INSTANTIATE_TEST_SUITE_P(StartDownload, StartTest, ::testing::ValuesIn(START_CASES),
                         [](const auto& info) { return ScenarioTestName(info.param.pszScenario); });

TEST_F(DownloadTest, StartReplyFieldsAreLittleEndian) {
    // Capacity 0x174C = 5964 and block size 0x0020 = 32.
    ASSERT_TRUE(Attach({.nBlockSize = 0x0020, .nCapacity = 0x174C}));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    EXPECT_EQ(Hid().m_nCapacity, 5964u);
    EXPECT_EQ(Hid().m_nBlockSize, 32u);
    EXPECT_EQ(Record().at(0).buffer, Request(CMD_START));
    EXPECT_EQ(Device().Flash().size(), 5964u);
}

struct SHAPE_CASE {
    const char* pszScenario;
    std::uint32_t nImageSize;
    SIM_FAULTS faults; // the block size, and for an image too short to pass
                       // the device's check, an end of data it accepts
    std::uint32_t nCalls;
};

class TransferShapeTest : public DownloadTest, public ::testing::WithParamInterface<SHAPE_CASE> {};

TEST_P(TransferShapeTest, CountersBlocksAndFiller) {
    const SHAPE_CASE& c = GetParam();
    const std::vector<std::uint8_t> image = DeviceImage(c.nImageSize, PRODUCT_ID_A);
    m_images.Set(IDR_FIRMWARE_A, image);
    ASSERT_TRUE(Attach(c.faults));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    m_bus.ClearRecord();

    const std::uint32_t b = c.faults.nBlockSize.value_or(SIM_DEFAULT_BLOCK_SIZE);
    std::vector<std::uint8_t> received;
    for (std::uint32_t k = 1; k <= c.nCalls; ++k) {
        const std::size_t nCallsBefore = Record().size();
        const int nResult = Hid().DownloadNextBlock();
        ASSERT_EQ(nResult, k < c.nCalls ? 0 : DOWNLOAD_DONE) << "call " << k;
        const std::uint32_t nSent = std::min(k * b, c.nImageSize);
        EXPECT_EQ(Hid().m_nBytesRemaining, c.nImageSize - nSent) << "call " << k;
        EXPECT_EQ(Hid().m_nOffset, static_cast<std::int32_t>(k * b)) << "call " << k;

        // The DATA request of this call.
        ASSERT_GE(Record().size(), nCallsBefore + 2);
        const SIM_FEATURE_CALL data = Record()[nCallsBefore];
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
        EXPECT_EQ(Record()[nCallsBefore + 1].nTimeMs, data.nTimeMs);
    }
    EXPECT_EQ(received, image);
    EXPECT_EQ(Hid().m_nBytesRemaining, 0u);
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
    EXPECT_EQ(m_power.Requests(), (std::vector<bool>{true, false}));

    // The call count is exact: one DATA per call, then end of data and RESET.
    const std::vector<SIM_FEATURE_CALL> sets = Sets();
    ASSERT_EQ(sets.size(), c.nCalls + 2);
    EXPECT_EQ(sets[c.nCalls].buffer, Request(CMD_DATA));
    EXPECT_EQ(sets[c.nCalls + 1].buffer, Request(CMD_RESET));

    // The device holds the image with zero filler after it, and restarts.
    EXPECT_TRUE(FlashStartsWith(image, image.size()));
    EXPECT_TRUE(std::all_of(Device().Flash().begin() + c.nImageSize, Device().Flash().end(),
                            [](auto by) { return by == 0; }));
    EXPECT_EQ(Device().BlocksReceived(), c.nCalls);
    EXPECT_EQ(Device().ResetCount(), 1);

    m_bus.ClearRecord();
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(Record().empty());
}

const SHAPE_CASE SHAPE_CASES[] = {
    {.pszScenario = "block size 32, a 5964-byte image in 187 blocks",
     .nImageSize = BUILTIN_SIZE,
     .faults = {.nBlockSize = 32},
     .nCalls = 187},
    {.pszScenario = "block size 32, a 64-byte image in 2 blocks",
     .nImageSize = 64,
     .faults = {.nBlockSize = 32},
     .nCalls = 2},
    {.pszScenario = "block size 35, a 35-byte image in 1 block",
     .nImageSize = 35,
     .faults = {.nBlockSize = 35},
     .nCalls = 1},
    {.pszScenario = "block size 35, a 1-byte image in 1 block, any image accepted",
     .nImageSize = 1,
     .faults = {.nBlockSize = 35, .byEodStatus = SIM_STATUS_OK},
     .nCalls = 1},
    {.pszScenario = "block size 35, a 71-byte image in 3 blocks",
     .nImageSize = 71,
     .faults = {.nBlockSize = 35},
     .nCalls = 3},
    {.pszScenario = "block size 1, a 5-byte image in 5 blocks, any image accepted",
     .nImageSize = 5,
     .faults = {.nBlockSize = 1, .byEodStatus = SIM_STATUS_OK},
     .nCalls = 5},
};

INSTANTIATE_TEST_SUITE_P(DownloadNextBlock, TransferShapeTest, ::testing::ValuesIn(SHAPE_CASES),
                         [](const auto& info) { return ScenarioTestName(info.param.pszScenario); });

TEST_F(DownloadTest, BuiltInSizedImageLastBlockAndReset) {
    // Orvik2-A at 2.04 takes the 5964-byte image in 187 blocks of 32.
    ASSERT_TRUE(Attach());
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    const std::vector<std::uint8_t>& image = m_images.Image(IDR_FIRMWARE_A);
    for (int k = 1; k <= 186; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0) << k;
    }
    m_bus.ClearRecord();
    ASSERT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_DONE);
    EXPECT_EQ(Hid().m_nOffset, 5984);
    EXPECT_EQ(Hid().m_nBytesRemaining, 0u);

    // DATA, end of data, RESET: each a set and a get.
    ASSERT_EQ(Record().size(), 6u);
    const SIM_REPORT& last = Record()[0].buffer;
    EXPECT_EQ(last[2], 0x20);
    EXPECT_EQ(last[3], 0x40);
    EXPECT_EQ(last[4], 0x17);
    EXPECT_TRUE(std::equal(last.begin() + 5, last.begin() + 17, image.begin() + 5952));
    EXPECT_TRUE(std::all_of(last.begin() + 17, last.begin() + 37, [](auto by) { return by == 0; }));
    const SIM_FEATURE_CALL& eodReply = Record()[3];
    const SIM_FEATURE_CALL& resetSet = Record()[4];
    const SIM_FEATURE_CALL& resetGet = Record()[5];
    EXPECT_TRUE(IsEndOfData(Record()[2]));
    EXPECT_EQ(resetSet.buffer[1], CMD_RESET);
    EXPECT_EQ(resetSet.nTimeMs - eodReply.nTimeMs, 400u);
    EXPECT_EQ(resetGet.nTimeMs - resetSet.nTimeMs, 100u);

    // The device accepted the whole image and restarts into it.
    EXPECT_TRUE(FlashStartsWith(image, image.size()));
    EXPECT_TRUE(Device().HasValidImage());
    EXPECT_EQ(Device().ResetCount(), 1);
}

TEST_F(DownloadTest, DataRequestAtOffset320) {
    // Orvik2-A at 2.04, the eleventh block of 32.
    ASSERT_TRUE(Attach());
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    }
    m_bus.ClearRecord();
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const SIM_REPORT& data = Record().at(0).buffer;
    const std::vector<std::uint8_t>& image = m_images.Image(IDR_FIRMWARE_A);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 5),
              (std::vector<std::uint8_t>{0x00, 0x02, 0x20, 0x40, 0x01}));
    EXPECT_TRUE(std::equal(data.begin() + 5, data.begin() + 37, image.begin() + 320));
    EXPECT_EQ(data[37], 0);
    EXPECT_EQ(data[38], 0);
    EXPECT_EQ(data[39], 0);
    EXPECT_TRUE(FlashStartsWith(image, 352));
    EXPECT_EQ(Device().BlocksReceived(), 11u);
}

struct FAILURE_CASE {
    const char* pszScenario;
    SIM_FAULTS faults;
    std::uint32_t nFailingCall; // 1-based call of DownloadNextBlock that fails
    int nResult;
    bool bEndOfDataSent = false;
};

class FailureTest : public DownloadTest, public ::testing::WithParamInterface<FAILURE_CASE> {};

TEST_P(FailureTest, EndsTheTransferAndSendsNothingMore) {
    const FAILURE_CASE& c = GetParam();
    ASSERT_TRUE(Attach(c.faults));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    for (std::uint32_t k = 1; k < c.nFailingCall; ++k) {
        ASSERT_EQ(Hid().DownloadNextBlock(), 0) << k;
    }
    const std::size_t nSetsBefore = Sets().size();

    EXPECT_EQ(Hid().DownloadNextBlock(), c.nResult);

    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
    EXPECT_EQ(m_power.Requests(), (std::vector<bool>{true, false}));
    // The refused block is counted as sent.
    EXPECT_EQ(Hid().m_nOffset, static_cast<std::int32_t>(32 * c.nFailingCall));
    const std::vector<SIM_FEATURE_CALL> sets = Sets();
    ASSERT_EQ(sets.size(), nSetsBefore + (c.bEndOfDataSent ? 2 : 1));
    EXPECT_FALSE(IsEndOfData(sets[nSetsBefore]));
    if (c.bEndOfDataSent) {
        EXPECT_TRUE(IsEndOfData(sets.back()));
    }
    EXPECT_TRUE(SetsWithCommand(CMD_RESET).empty());
    // The device holds the blocks before the failing one and keeps running.
    EXPECT_TRUE(FlashStartsWith(m_images.Image(IDR_FIRMWARE_A), 32 * (c.nFailingCall - 1)));
    EXPECT_EQ(Device().BlocksReceived(), c.nFailingCall);
    EXPECT_EQ(Device().ResetCount(), 0);

    m_bus.ClearRecord();
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(Record().empty());
}

const FAILURE_CASE FAILURE_CASES[] = {
    {.pszScenario = "Orvik2-A refuses block 29, the 30th, with 0x85",
     .faults = {.nRefuseBlock = 29, .byRefuseStatus = 0x85},
     .nFailingCall = 30,
     .nResult = -123},
    {.pszScenario = "Orvik2-A refuses block 0 with 0x01",
     .faults = {.nRefuseBlock = 0, .byRefuseStatus = 0x01},
     .nFailingCall = 1,
     .nResult = 1},
    {.pszScenario = "Orvik2-A refuses block 5 with 0xFF, which reads as not started",
     .faults = {.nRefuseBlock = 5, .byRefuseStatus = 0xFF},
     .nFailingCall = 6,
     .nResult = -1},
    {.pszScenario = "Orvik2-A refuses block 5 with 0x07, which reads as done",
     .faults = {.nRefuseBlock = 5, .byRefuseStatus = 0x07},
     .nFailingCall = 6,
     .nResult = 7},
    {.pszScenario = "Orvik2-A refuses block 5 with 0x80",
     .faults = {.nRefuseBlock = 5, .byRefuseStatus = 0x80},
     .nFailingCall = 6,
     .nResult = -128},
    {.pszScenario = "Orvik2-A refuses block 5 with 0x7F",
     .faults = {.nRefuseBlock = 5, .byRefuseStatus = 0x7F},
     .nFailingCall = 6,
     .nResult = 127},
    {.pszScenario = "Orvik2-A refuses the last block, 186, with 0x08",
     .faults = {.nRefuseBlock = 186, .byRefuseStatus = 0x08},
     .nFailingCall = 187,
     .nResult = 8},
    // The wrong command byte comes with a status, which is then not read.
    {.pszScenario = "Orvik2-A garbles the reply to block 3, which carries status 0x85",
     .faults = {.nRefuseBlock = 3, .byRefuseStatus = 0x85, .nBadReplyBlock = 3},
     .nFailingCall = 4,
     .nResult = DOWNLOAD_BAD_REPLY},
    // The request stays in the buffer: its length reads as the status.
    {.pszScenario = "Orvik2-A never replies to block 0",
     .faults = {.nNoReplyBlock = 0},
     .nFailingCall = 1,
     .nResult = 32},
    {.pszScenario = "Orvik2-A refuses the end of data with 0x03",
     .faults = {.byEodStatus = 0x03},
     .nFailingCall = 187,
     .nResult = 3,
     .bEndOfDataSent = true},
    {.pszScenario = "Orvik2-A garbles the reply to the end of data, which carries 0x05",
     .faults = {.byEodStatus = 0x05, .bEodBadReply = true},
     .nFailingCall = 187,
     .nResult = DOWNLOAD_BAD_REPLY,
     .bEndOfDataSent = true},
};

INSTANTIATE_TEST_SUITE_P(DownloadNextBlock, FailureTest, ::testing::ValuesIn(FAILURE_CASES),
                         [](const auto& info) { return ScenarioTestName(info.param.pszScenario); });

// No reply to the end of data is no confirmation of the image: the device
// is not told to restart into it.
TEST_F(DownloadTest, EndOfDataWithoutAReplyIsABadReplyAndNoResetFollows) {
    // Orvik2-A at 2.04 takes a 64-byte image and never replies to the end of data.
    m_images.Set(IDR_FIRMWARE_A, DeviceImage(64, PRODUCT_ID_A));
    ASSERT_TRUE(Attach({.bEodNoReply = true}));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    EXPECT_EQ(Hid().DownloadNextBlock(), 0);
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_BAD_REPLY);
    EXPECT_TRUE(SetsWithCommand(CMD_RESET).empty());
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_EQ(Hid().m_pImage, nullptr);
    EXPECT_TRUE(IsEndOfData(Sets().back()));
    EXPECT_TRUE(Device().HasValidImage());
    EXPECT_EQ(Device().ResetCount(), 0);
}

TEST_F(DownloadTest, NothingIsSentBeforeAStart) {
    ASSERT_TRUE(Attach());
    EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_NOT_STARTED);
    EXPECT_TRUE(Record().empty());
    EXPECT_EQ(Hid().m_nState, DL_IDLE);
    EXPECT_FALSE(Device().InTransfer());
}

TEST_F(DownloadTest, StartsAgainAfterARefusedStartAndAfterDone) {
    // Orvik2-A at 2.04 answers the first START wrongly, then takes a 64-byte
    // image twice; after each restart it is found again at the new version.
    m_images.Set(IDR_FIRMWARE_A, DeviceImage(64, PRODUCT_ID_A));
    ASSERT_TRUE(Attach({.bStartNak = true}));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), START_NOT_ACKNOWLEDGED);

    Device().Faults().bStartNak = false;
    for (int nRun = 0; nRun < 2; ++nRun) {
        ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0) << nRun;
        EXPECT_EQ(Hid().m_nBytesRemaining, 64u);
        EXPECT_EQ(Hid().m_nOffset, 0);
        EXPECT_EQ(Hid().DownloadNextBlock(), 0);
        EXPECT_EQ(Hid().DownloadNextBlock(), DOWNLOAD_DONE);
        m_clock.Pause(SIM_DEFAULT_RETURN_DELAY_MS);
        ASSERT_NE(Hid().FindDevice(), 0) << nRun;
        EXPECT_EQ(Hid().m_nVersion, NEW_VERSION);
    }
    EXPECT_EQ(SetsWithCommand(CMD_START).size(), 3u);
    EXPECT_EQ(SetsWithCommand(CMD_RESET).size(), 2u);
    EXPECT_EQ(m_power.Requests(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(Device().ResetCount(), 2);
}

TEST_F(DownloadTest, StartDuringATransfer) {
    // Orvik2-A at 2.04 has taken one block when the front end starts again.
    ASSERT_TRUE(Attach());
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_A), 0);
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const std::uint8_t* pFirstCopy = Hid().m_pImage.get();

    // No image: the open transfer is left as it is.
    EXPECT_EQ(Hid().StartDownload(DEVICE_TYPE_SUCCESSOR), START_NO_IMAGE);
    EXPECT_EQ(Hid().m_nState, DL_SENDING);
    EXPECT_EQ(Hid().m_pImage.get(), pFirstCopy);
    EXPECT_EQ(Hid().m_nOffset, 32);

    // A new image replaces the copy and restarts the counters.
    m_images.Set(IDR_FIRMWARE_B, std::vector<std::uint8_t>(64, 0x3C));
    ASSERT_EQ(Hid().StartDownload(DEVICE_TYPE_B), 0);
    EXPECT_EQ(Hid().m_nState, DL_STARTED);
    EXPECT_EQ(Hid().m_nImageSize, 64u);
    EXPECT_EQ(Hid().m_nOffset, 0);
    EXPECT_EQ(m_power.Requests(), std::vector<bool>{true});
    m_bus.ClearRecord();
    ASSERT_EQ(Hid().DownloadNextBlock(), 0);
    const SIM_REPORT& data = Record().at(0).buffer;
    EXPECT_EQ(data[3], 0); // offset 0 again
    EXPECT_TRUE(
        std::all_of(data.begin() + 5, data.begin() + 37, [](auto by) { return by == 0x3C; }));
    // The device began a new transfer too: the block is its first.
    EXPECT_EQ(Device().BlocksReceived(), 1u);
    EXPECT_TRUE(FlashStartsWith(std::vector<std::uint8_t>(32, 0x3C), 32));

    // A refused restart ends the open transfer's keep-awake too.
    Device().Faults().nCapacity = 10;
    EXPECT_EQ(Hid().StartDownload(DEVICE_TYPE_B), START_TOO_LARGE);
    EXPECT_EQ(m_power.Requests(), (std::vector<bool>{true, false}));
    EXPECT_EQ(Hid().m_pImage, nullptr);
}

} // namespace
