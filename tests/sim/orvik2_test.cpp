// The device models' side of the protocol: their answers, the checks of a
// transfer, the flash, the return after RESET and the faults.
#include <algorithm>
#include <optional>

#include "tests/sim/sim_fixture.h"

namespace {

class Orvik2Test : public SimFixture {
protected:
    HID_HANDLE Attach(std::uint16_t nProductId, std::uint16_t nVersion,
                      const SIM_FAULTS& faults = {}) {
        m_nDevice = m_bus.AddOrvik2(nProductId, nVersion, faults);
        return OpenAt(static_cast<std::uint32_t>(m_nDevice));
    }
    CSimOrvik2& Device() { return m_bus.Orvik2(m_nDevice); }
    bool Listed() {
        const HID_SET hSet = m_bus.OpenSet();
        const bool bListed = m_bus.EnumInterface(hSet, 0);
        m_bus.CloseSet(hSet);
        return bListed;
    }

    int m_nDevice = -1;
};

TEST_F(Orvik2Test, IdentifyTellsOnlyTheSuccessorApart) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
    m_bus.AddOrvik3(0x0204);
    const std::uint8_t expected[] = {SIM_GENERATION_ORVIK2, SIM_GENERATION_ORVIK2,
                                     SIM_GENERATION_ORVIK3};
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        REPORT reply = Exchange(OpenAt(i), Request(CMD_IDENTIFY));
        REPORT want{};
        want[1] = CMD_IDENTIFY;
        want[2] = expected[i];
        EXPECT_EQ(reply, want);
    }
}

TEST_F(Orvik2Test, Orvik3RefusesTheTransferCommands) {
    m_bus.AddOrvik3(0x0204);
    const HID_HANDLE hDevice = OpenAt(0);
    for (std::uint8_t byCommand : {CMD_START, CMD_DATA, CMD_RESET}) {
        const REPORT reply = Exchange(hDevice, Request(byCommand));
        EXPECT_EQ(reply[1], byCommand);
        EXPECT_EQ(reply[2], SIM_STATUS_UNKNOWN_COMMAND);
    }
}

TEST_F(Orvik2Test, StartAnnouncesCapacityAndBlockSizeLittleEndian) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204);
    REPORT want{};
    want[1] = CMD_START;
    want[5] = 0x00; // 6144
    want[6] = 0x18;
    want[7] = 32;
    want[8] = 0;
    EXPECT_EQ(Exchange(hDevice, Request(CMD_START)), want);
    EXPECT_TRUE(Device().InTransfer());
    EXPECT_EQ(Device().Flash().size(), 6144u);
}

TEST_F(Orvik2Test, AWholeImageLandsInFlashAndIsAccepted) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204);
    const std::vector<std::uint8_t> image = MakeImage(5964, PRODUCT_ID_A, 0x0205);

    const std::vector<std::uint8_t> statuses = Transfer(hDevice, image);
    ASSERT_EQ(statuses.size(), 1u + 187u + 1u);
    EXPECT_EQ(statuses.front(), CMD_START);
    for (std::size_t i = 1; i < statuses.size(); ++i) {
        ASSERT_EQ(statuses[i], SIM_STATUS_OK) << i;
    }
    const std::vector<std::uint8_t>& flash = Device().Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 5964, flash.end(), [](auto by) { return by == 0; }));
    EXPECT_TRUE(Device().HasValidImage());
    EXPECT_EQ(Device().ImageSize(), 5964u);
    EXPECT_EQ(Device().BlocksReceived(), 187u);
    EXPECT_FALSE(Device().InTransfer());
    EXPECT_EQ(Device().Version(), 0x0204); // until it restarts
}

TEST(Orvik2Checks, TheTransferChecksRefuseWithTheirOwnCodes) {
    const std::vector<std::uint8_t> image = SimFixture::MakeImage(100, PRODUCT_ID_A, 0x0205);
    auto data = [&](std::uint32_t nOffset, std::uint32_t nBlockSize) {
        return CSimRig::DataRequest(image, nOffset, nBlockSize);
    };
    const REPORT eod = CSimRig::Request(CMD_DATA);
    struct CASE {
        const char* pszName;
        SIM_FAULTS faults;
        bool bStart;                  // START first
        std::vector<REPORT> requests; // the reply to the last one is checked
        std::uint8_t byStatus;
    };
    const CASE cases[] = {
        {"data before start", {}, false, {data(0, 32)}, SIM_STATUS_NOT_IN_TRANSFER},
        {"end of data before start", {}, false, {eod}, SIM_STATUS_NOT_IN_TRANSFER},
        {"length other than the block size", {}, true, {data(0, 16)}, SIM_STATUS_BAD_LENGTH},
        {"block size above the report",
         {.nBlockSize = 36},
         true,
         {data(0, 36)},
         SIM_STATUS_BAD_LENGTH},
        {"a block skipped", {}, true, {data(0, 32), data(64, 32)}, SIM_STATUS_BAD_OFFSET},
        {"a block repeated", {}, true, {data(0, 32), data(0, 32)}, SIM_STATUS_BAD_OFFSET},
        {"data beyond the capacity",
         {.nCapacity = 40},
         true,
         {data(0, 32), data(32, 32)},
         SIM_STATUS_OVER_CAPACITY},
        {"a block wholly beyond the capacity",
         {.nCapacity = 32},
         true,
         {data(0, 32), data(32, 32)},
         SIM_STATUS_OVER_CAPACITY},
        {"end of data with nothing received", {}, true, {eod}, SIM_STATUS_IMAGE_INVALID},
        {"end of data after the first block only",
         {},
         true,
         {data(0, 32), eod},
         SIM_STATUS_IMAGE_INVALID},
        {"the transfer is over after end of data",
         {},
         true,
         {data(0, 32), eod, data(32, 32)},
         SIM_STATUS_NOT_IN_TRANSFER},
        {"an unknown command", {}, true, {CSimRig::Request(0x42)}, SIM_STATUS_UNKNOWN_COMMAND},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, c.faults);
        const HID_HANDLE hDevice = rig.OpenAt(0);
        if (c.bStart) {
            ASSERT_EQ(rig.Exchange(hDevice, CSimRig::Request(CMD_START))[1], CMD_START);
        }
        REPORT reply{};
        for (const REPORT& request : c.requests) {
            reply = rig.Exchange(hDevice, request);
        }
        EXPECT_EQ(reply[1], c.requests.back()[1]);
        EXPECT_EQ(reply[2], c.byStatus);
        EXPECT_FALSE(rig.m_bus.Orvik2(0).HasValidImage());
    }
}

TEST_F(Orvik2Test, FillerPastTheCapacityIsAccepted) {
    // An image exactly as large as the flash: its last block's filler lies
    // beyond the end of the flash.
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204, {.nCapacity = 100});
    const std::vector<std::uint8_t> image = MakeImage(100, PRODUCT_ID_A, 0x0205);
    EXPECT_EQ(Transfer(hDevice, image), (std::vector<std::uint8_t>{CMD_START, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Device().Flash(), image);
    EXPECT_TRUE(Device().HasValidImage());
}

TEST(Orvik2Checks, EndOfDataWantsADescriptorOfThisDevice) {
    // Each bad image differs from a good one of this device in one byte.
    std::vector<std::uint8_t> badType = CSimRig::MakeImage(100, PRODUCT_ID_B, 0x0205);
    badType[100 - 18 + 1] = 2;
    std::vector<std::uint8_t> badLength = CSimRig::MakeImage(100, PRODUCT_ID_B, 0x0205);
    badLength[100 - 18] = 9;
    std::vector<std::uint8_t> blockMultiple = CSimRig::MakeImage(96, PRODUCT_ID_B, 0x0301);
    struct CASE {
        const char* pszName;
        std::vector<std::uint8_t> image;
        std::uint8_t byStatus;
    };
    const CASE cases[] = {
        {"own image", CSimRig::MakeImage(100, PRODUCT_ID_B, 0x0205), SIM_STATUS_OK},
        {"own image, a whole number of blocks", blockMultiple, SIM_STATUS_OK},
        {"the other variant's image", CSimRig::MakeImage(100, PRODUCT_ID_A, 0x0205),
         SIM_STATUS_IMAGE_INVALID},
        {"another vendor's image", CSimRig::MakeImage(100, PRODUCT_ID_B, 0x0205, 0x2F2F),
         SIM_STATUS_IMAGE_INVALID},
        {"a descriptor of another type", badType, SIM_STATUS_IMAGE_INVALID},
        {"a descriptor of another length", badLength, SIM_STATUS_IMAGE_INVALID},
        {"shorter than a descriptor", std::vector<std::uint8_t>(17, 1), SIM_STATUS_IMAGE_INVALID},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
        const std::vector<std::uint8_t> statuses = rig.Transfer(rig.OpenAt(0), c.image);
        EXPECT_EQ(statuses.back(), c.byStatus);
        const CSimOrvik2& device = rig.m_bus.Orvik2(0);
        EXPECT_EQ(device.HasValidImage(), c.byStatus == SIM_STATUS_OK);
        EXPECT_EQ(device.ImageSize(), c.byStatus == SIM_STATUS_OK ? c.image.size() : 0u);
    }
}

TEST_F(Orvik2Test, ResetLeavesTheBusAndReturnsWithTheFlashedIdentity) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204);
    const std::vector<std::uint8_t> image = MakeImage(300, PRODUCT_ID_A, 0x0205);
    ASSERT_EQ(Transfer(hDevice, image).back(), SIM_STATUS_OK);

    m_clock.Advance(400);
    REPORT buffer = Request(CMD_RESET);
    EXPECT_TRUE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    const std::uint64_t nResetMs = m_clock.NowMs();
    m_clock.Pause(100);
    buffer[5] = 0x77;
    EXPECT_FALSE(m_bus.GetFeature(hDevice, buffer.data(), 40));
    EXPECT_EQ(buffer[5], 0x77);
    EXPECT_TRUE(Device().ReceivedReset());
    EXPECT_FALSE(Listed());

    m_clock.Advance(nResetMs + SIM_DEFAULT_RETURN_DELAY_MS - 1 - m_clock.NowMs());
    EXPECT_FALSE(Listed());
    m_clock.Advance(1);
    EXPECT_TRUE(Listed());
    EXPECT_EQ(Device().Version(), 0x0205);
    EXPECT_EQ(Device().ProductId(), PRODUCT_ID_A);
    EXPECT_TRUE(Device().HasValidImage());

    // The handle from before the reset belongs to the old device node.
    buffer = Request(CMD_IDENTIFY);
    EXPECT_FALSE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    const HID_HANDLE hNew = OpenAt(0);
    HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 0, 0, 0};
    ASSERT_TRUE(m_bus.GetAttributes(hNew, &attributes));
    EXPECT_EQ(attributes.VersionNumber, 0x0205);
    EXPECT_EQ(Exchange(hNew, Request(CMD_IDENTIFY))[2], SIM_GENERATION_ORVIK2);
}

TEST_F(Orvik2Test, ResetWithoutACompletedImageReturnsUnchanged) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_B, 0x0203);
    const std::vector<std::uint8_t> image = MakeImage(300, PRODUCT_ID_B, 0x0205);
    ASSERT_EQ(Exchange(hDevice, Request(CMD_START))[1], CMD_START);
    ASSERT_EQ(Exchange(hDevice, DataRequest(image, 0, 32))[2], SIM_STATUS_OK);
    Exchange(hDevice, Request(CMD_RESET));
    m_clock.Advance(SIM_DEFAULT_RETURN_DELAY_MS);
    EXPECT_TRUE(Listed());
    EXPECT_EQ(Device().Version(), 0x0203);
    EXPECT_FALSE(Device().HasValidImage());
    EXPECT_EQ(Device().ResetCount(), 1);

    // The restart ended the transfer: the rest of the image is refused.
    EXPECT_EQ(Exchange(OpenAt(0), DataRequest(image, 32, 32))[2], SIM_STATUS_NOT_IN_TRANSFER);
}

TEST_F(Orvik2Test, StartBeginsAFreshTransfer) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204);
    ASSERT_EQ(Transfer(hDevice, MakeImage(300, PRODUCT_ID_A, 0x0205)).back(), SIM_STATUS_OK);
    ASSERT_TRUE(Device().HasValidImage());

    // A second transfer, as after a failed one: the flash is erased, the
    // completed image forgotten and the offsets count from 0 again.
    ASSERT_EQ(Exchange(hDevice, Request(CMD_START))[1], CMD_START);
    EXPECT_FALSE(Device().HasValidImage());
    EXPECT_EQ(Device().ImageSize(), 0u);
    EXPECT_TRUE(std::all_of(Device().Flash().begin(), Device().Flash().end(),
                            [](auto by) { return by == 0; }));

    const std::vector<std::uint8_t> shorter = MakeImage(100, PRODUCT_ID_A, 0x0206);
    const std::vector<std::uint8_t> statuses = Transfer(hDevice, shorter);
    EXPECT_EQ(statuses, (std::vector<std::uint8_t>{CMD_START, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), Device().Flash().begin()));
    EXPECT_TRUE(std::all_of(Device().Flash().begin() + 100, Device().Flash().end(),
                            [](auto by) { return by == 0; }));
    EXPECT_EQ(Device().ImageSize(), 100u);
    EXPECT_EQ(Device().BlocksReceived(), 4u);
}

TEST(Orvik2Faults, EachFaultShowsWhereItSays) {
    const std::vector<std::uint8_t> image = CSimRig::MakeImage(200, PRODUCT_ID_A, 0x0205);
    struct CASE {
        const char* pszName;
        SIM_FAULTS faults;
        std::vector<std::uint8_t> statuses; // of CSimRig::Transfer
        bool bValid;
    };
    const CASE cases[] = {
        {"none", {}, {1, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"refuse block 3 with 0x85",
         {.nRefuseBlock = 3, .byRefuseStatus = 0x85},
         {1, 0, 0, 0, 0x85},
         false},
        {"refuse block 0 with 0x07", {.nRefuseBlock = 0, .byRefuseStatus = 0x07}, {1, 7}, false},
        {"start answered wrongly", {.bStartNak = true}, {SIM_GARBLED_COMMAND, 0x84}, false},
        {"block size 16", {.nBlockSize = 16}, {1, 0x81}, false},
        {"end of data status 3", {.byEodStatus = 0x03}, {1, 0, 0, 0, 0, 0, 0, 0, 3}, false},
        {"end of data status 0 on a good image",
         {.byEodStatus = 0x00},
         {1, 0, 0, 0, 0, 0, 0, 0, 0},
         true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, c.faults);
        EXPECT_EQ(rig.Transfer(rig.OpenAt(0), image), c.statuses);
        EXPECT_EQ(rig.m_bus.Orvik2(0).HasValidImage(), c.bValid);
    }
}

TEST_F(Orvik2Test, StartReplyTakesTheBlockSizeAndCapacityFaults) {
    const HID_HANDLE hDevice =
        Attach(PRODUCT_ID_A, 0x0204, {.nBlockSize = 0x0124, .nCapacity = 5964});
    const REPORT reply = Exchange(hDevice, Request(CMD_START));
    EXPECT_EQ(reply[5], 0x4C);
    EXPECT_EQ(reply[6], 0x17);
    EXPECT_EQ(reply[7], 0x24);
    EXPECT_EQ(reply[8], 0x01);
}

TEST_F(Orvik2Test, BadReplyGarblesOnlyThatBlocksReply) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204, {.nBadReplyBlock = 1});
    const std::vector<std::uint8_t> image = MakeImage(100, PRODUCT_ID_A, 0x0205);
    Exchange(hDevice, Request(CMD_START));
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 0, 32))[1], CMD_DATA);
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 32, 32))[1], SIM_GARBLED_COMMAND);
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 64, 32))[1], CMD_DATA);
}

TEST_F(Orvik2Test, NoReplyLeavesTheBufferOfThatGetOnly) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204, {.nNoReplyBlock = 1});
    const std::vector<std::uint8_t> image = MakeImage(100, PRODUCT_ID_A, 0x0205);
    Exchange(hDevice, Request(CMD_START));
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 0, 32))[2], SIM_STATUS_OK);
    // The request itself stays in the buffer: 0x02 and the block length.
    const REPORT request = DataRequest(image, 32, 32);
    EXPECT_EQ(Exchange(hDevice, request), request);
    EXPECT_FALSE(m_bus.Record().back().bOk);
    // The device took the block all the same.
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 64, 32))[2], SIM_STATUS_OK);
}

TEST_F(Orvik2Test, UnplugLeavesTheBusForGoodAfterThatBlock) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204, {.nUnplugBlock = 2});
    const std::vector<std::uint8_t> image = MakeImage(200, PRODUCT_ID_A, 0x0205);
    Exchange(hDevice, Request(CMD_START));
    Exchange(hDevice, DataRequest(image, 0, 32));
    Exchange(hDevice, DataRequest(image, 32, 32));
    REPORT buffer = DataRequest(image, 64, 32);
    EXPECT_TRUE(m_bus.SetFeature(hDevice, buffer.data(), 40));
    EXPECT_FALSE(m_bus.GetFeature(hDevice, buffer.data(), 40));
    EXPECT_TRUE(std::equal(image.begin() + 64, image.begin() + 96, Device().Flash().begin() + 64));
    m_clock.Advance(3'600'000);
    EXPECT_FALSE(Listed());
}

TEST_F(Orvik2Test, UnplugWaitsForABlockThatIsTaken) {
    const HID_HANDLE hDevice = Attach(PRODUCT_ID_A, 0x0204, {.nUnplugBlock = 1});
    const std::vector<std::uint8_t> image = MakeImage(200, PRODUCT_ID_A, 0x0205);
    Exchange(hDevice, Request(CMD_START));
    Exchange(hDevice, DataRequest(image, 0, 32));
    // Block 1 at the wrong offset is refused, and the device stays.
    EXPECT_EQ(Exchange(hDevice, DataRequest(image, 64, 32))[2], SIM_STATUS_BAD_OFFSET);
    EXPECT_TRUE(Listed());
    EXPECT_TRUE(Device().IsPresent());
}

TEST(Orvik2Faults, StartAndEndOfDataRepliesMissingOrGarbled) {
    const std::vector<std::uint8_t> image = CSimRig::MakeImage(64, PRODUCT_ID_A, 0x0205);
    struct CASE {
        const char* pszName;
        SIM_FAULTS faults;
        bool bStartReplied;
        bool bEodReplied;
        std::uint8_t byEodCommand; // byte 1 of the end-of-data reply, when it comes
    };
    const CASE cases[] = {
        {"none", {}, true, true, CMD_DATA},
        {"no reply to START", {.bStartNoReply = true}, false, true, CMD_DATA},
        {"no reply to the end of data", {.bEodNoReply = true}, true, false, 0},
        {"garbled end-of-data reply", {.bEodBadReply = true}, true, true, SIM_GARBLED_COMMAND},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, c.faults);
        const HID_HANDLE hDevice = rig.OpenAt(0);
        const REPORT start = rig.Exchange(hDevice, CSimRig::Request(CMD_START));
        EXPECT_EQ(rig.m_bus.Record().back().bOk, c.bStartReplied);
        // Without a reply the buffer is the request: no capacity in it.
        EXPECT_EQ(start[6], c.bStartReplied ? 0x18 : 0x00);
        for (std::uint32_t nOffset = 0; nOffset < image.size(); nOffset += 32) {
            ASSERT_EQ(rig.Exchange(hDevice, CSimRig::DataRequest(image, nOffset, 32))[2],
                      SIM_STATUS_OK);
        }
        const REPORT request = CSimRig::Request(CMD_DATA);
        const REPORT eod = rig.Exchange(hDevice, request);
        EXPECT_EQ(rig.m_bus.Record().back().bOk, c.bEodReplied);
        if (c.bEodReplied) {
            EXPECT_EQ(eod[1], c.byEodCommand);
            EXPECT_EQ(eod[2], SIM_STATUS_OK);
        } else {
            EXPECT_EQ(eod, request);
        }
        // The device took every request; only its answers are lost.
        EXPECT_TRUE(rig.m_bus.Orvik2(0).HasValidImage());
        EXPECT_EQ(rig.m_bus.Orvik2(0).BlocksReceived(), 2u);
    }
}

// With reply noise each reply keeps the bytes the protocol defines for its
// command and carries SIM_REPLY_NOISE in all the others; without it those
// others are zero.
TEST(Orvik2Faults, ReplyNoiseFillsOnlyTheBytesTheProtocolLeavesUndefined) {
    const std::vector<std::uint8_t> image = CSimRig::MakeImage(64, PRODUCT_ID_A, 0x0205);
    const REPORT start = CSimRig::Request(CMD_START);
    const REPORT block0 = CSimRig::DataRequest(image, 0, 32);
    const REPORT block1 = CSimRig::DataRequest(image, 32, 32);
    const REPORT eod = CSimRig::Request(CMD_DATA);
    const std::vector<std::uint32_t> status = {0, 1, 2};
    const std::vector<std::uint32_t> startFields = {0, 1, 5, 6, 7, 8};
    struct CASE {
        const char* pszName;
        SIM_FAULTS faults;
        std::vector<REPORT> requests; // the reply to the last one is checked
        std::vector<std::uint32_t> defined;
    };
    const CASE cases[] = {
        {"IDENTIFY", {}, {CSimRig::Request(CMD_IDENTIFY)}, status},
        {"START", {}, {start}, startFields},
        {"START answered wrongly", {.bStartNak = true}, {start}, startFields},
        {"a DATA block", {}, {start, block0}, status},
        {"a DATA block refused", {}, {start, block1}, status},
        {"a garbled DATA reply", {.nBadReplyBlock = 0}, {start, block0}, status},
        {"the end of data", {}, {start, block0, block1, eod}, status},
        {"the end of data refused", {}, {start, block0, eod}, status},
        {"an unknown command", {}, {CSimRig::Request(0x42)}, status},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        REPORT replies[2];
        for (const bool bNoise : {false, true}) {
            SIM_FAULTS faults = c.faults;
            faults.bReplyNoise = bNoise;
            CSimRig rig;
            rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, faults);
            const HID_HANDLE hDevice = rig.OpenAt(0);
            for (const REPORT& request : c.requests) {
                replies[bNoise] = rig.Exchange(hDevice, request);
            }
            EXPECT_TRUE(rig.m_bus.Record().back().bOk);
        }
        const REPORT& quiet = replies[0];
        const REPORT& noisy = replies[1];
        for (std::uint32_t i = 0; i < SIM_REPORT_SIZE; ++i) {
            const bool bDefined =
                std::find(c.defined.begin(), c.defined.end(), i) != c.defined.end();
            EXPECT_EQ(noisy[i], bDefined ? quiet[i] : SIM_REPLY_NOISE) << "byte " << i;
            if (!bDefined) {
                EXPECT_EQ(quiet[i], 0) << "byte " << i;
            }
        }
    }
}

TEST_F(Orvik2Test, ReplyNoiseLeavesAMissingReplyMissing) {
    const HID_HANDLE hDevice =
        Attach(PRODUCT_ID_A, 0x0204, {.nNoReplyBlock = 0, .bReplyNoise = true});
    const std::vector<std::uint8_t> image = MakeImage(64, PRODUCT_ID_A, 0x0205);
    Exchange(hDevice, Request(CMD_START));
    const REPORT request = DataRequest(image, 0, 32);
    EXPECT_EQ(Exchange(hDevice, request), request);
}

TEST(Orvik2Faults, TheReturnFaults) {
    const std::vector<std::uint8_t> image = CSimRig::MakeImage(100, PRODUCT_ID_A, 0x0205);
    struct CASE {
        const char* pszName;
        SIM_FAULTS faults;
        std::optional<std::uint32_t> nBackAfterMs; // none: never
        std::uint16_t nVersion;                    // once back
    };
    const CASE cases[] = {
        {"default delay", {}, SIM_DEFAULT_RETURN_DELAY_MS, 0x0205},
        {"delay 3000", {.nReturnDelayMs = 3000}, 3000, 0x0205},
        {"delay 0", {.nReturnDelayMs = 0}, 0, 0x0205},
        {"back at the old version",
         {.nReturnVersion = 0x0204},
         SIM_DEFAULT_RETURN_DELAY_MS,
         0x0204},
        {"never back", {.bNoReturn = true}, std::nullopt, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204, c.faults);
        const HID_HANDLE hDevice = rig.OpenAt(0);
        ASSERT_EQ(rig.Transfer(hDevice, image).back(), SIM_STATUS_OK);
        rig.m_clock.Advance(1000);
        REPORT buffer = CSimRig::Request(CMD_RESET);
        rig.m_bus.SetFeature(hDevice, buffer.data(), 40);
        const CSimOrvik2& device = rig.m_bus.Orvik2(0);
        if (!c.nBackAfterMs) {
            rig.m_clock.Advance(3'600'000);
            EXPECT_EQ(rig.OpenAt(0), HID_INVALID_HANDLE);
            EXPECT_FALSE(device.IsPresent());
            continue;
        }
        if (*c.nBackAfterMs > 0) {
            rig.m_clock.Advance(*c.nBackAfterMs - 1);
            EXPECT_EQ(rig.OpenAt(0), HID_INVALID_HANDLE);
            rig.m_clock.Advance(1);
        }
        const HID_HANDLE hNew = rig.OpenAt(0);
        ASSERT_NE(hNew, HID_INVALID_HANDLE);
        EXPECT_EQ(device.Version(), c.nVersion);
    }
}

} // namespace
