// The exchange's pauses and cleared bytes, read from the host's record, and
// the device-type rule of QueryDeviceType.
#include <optional>

#include "tests/device/device_fixture.h"

namespace {

class ExchangeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        Place({FamilyInterface(PRODUCT_ID_A, 0x0204)});
        ASSERT_NE(Hid().FindDevice(), 0);
        // No reply ever comes: a fetched buffer is what the exchange left.
        m_bus.SetReplyHook(0, [](std::uint8_t*) { return false; });
    }
};

struct TIMING_CASE {
    std::uint8_t byCommand;
    std::uint64_t nPauseBeforeMs;
    std::uint64_t nPauseAfterMs;
    bool bClearsReportId;
    bool bClearsCommand;
};

TEST_F(ExchangeTest, EachCommandHasItsPausesAndClearedBytes) {
    const TIMING_CASE cases[] = {
        {CMD_IDENTIFY, 0, 50, true, true},
        {CMD_START, 0, 100, false, true},
        {CMD_DATA, 0, 0, false, false},
        {CMD_RESET, 400, 100, false, false},
    };
    for (const TIMING_CASE& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byCommand));
        m_bus.ClearRecord();
        // Marked bytes show which ones the exchange clears; no reply comes,
        // so the fetched buffer is the request after the clearing.
        std::uint8_t byReport[FEATURE_REPORT_SIZE];
        for (std::uint32_t i = 0; i < FEATURE_REPORT_SIZE; ++i) {
            byReport[i] = static_cast<std::uint8_t>(0xA0 + i);
        }
        byReport[REPORT_CMD_BYTE] = c.byCommand;
        SIM_REPORT request;
        std::copy(std::begin(byReport), std::end(byReport), request.begin());
        const std::uint64_t nStart = m_clock.NowMs();

        Hid().Exchange(byReport);

        ASSERT_EQ(m_bus.Record().size(), 2u);
        const SIM_FEATURE_CALL& set = m_bus.Record()[0];
        const SIM_FEATURE_CALL& get = m_bus.Record()[1];
        EXPECT_TRUE(set.bSet);
        EXPECT_FALSE(get.bSet);
        EXPECT_EQ(set.hDevice, Hid().m_hDevice);
        EXPECT_EQ(get.hDevice, Hid().m_hDevice);
        EXPECT_EQ(set.buffer, request);
        EXPECT_EQ(set.nTimeMs - nStart, c.nPauseBeforeMs);
        EXPECT_EQ(get.nTimeMs - set.nTimeMs, c.nPauseAfterMs);
        EXPECT_EQ(m_clock.NowMs(), get.nTimeMs);

        SIM_REPORT expected = request;
        if (c.bClearsReportId) {
            expected[REPORT_ID_BYTE] = 0;
        }
        if (c.bClearsCommand) {
            expected[REPORT_CMD_BYTE] = 0;
        }
        EXPECT_EQ(get.buffer, expected);
        for (std::uint32_t i = 0; i < FEATURE_REPORT_SIZE; ++i) {
            EXPECT_EQ(byReport[i], expected[i]) << "byte " << i;
        }
    }
    // Every call came on a handle that was open.
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        EXPECT_GE(call.nInterface, 0);
    }
}

struct TYPE_CASE {
    const char* pszName;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> reply; // bytes 1 and 2; none: no reply
    std::uint16_t nProductId;
    int nExpected;
};

class DeviceTypeTest : public DeviceTest, public ::testing::WithParamInterface<TYPE_CASE> {};

TEST_P(DeviceTypeTest, SuccessorByReplyVariantByProductId) {
    const TYPE_CASE& c = GetParam();
    Place({FamilyInterface(c.nProductId, 0x0204)});
    ASSERT_NE(Hid().FindDevice(), 0);
    m_bus.SetReplyHook(0, [&](std::uint8_t* pBuffer) {
        if (!c.reply) {
            return false;
        }
        pBuffer[1] = c.reply->first;
        pBuffer[2] = c.reply->second;
        return true;
    });

    EXPECT_EQ(Hid().QueryDeviceType(), c.nExpected);

    ASSERT_EQ(m_bus.Record().size(), 2u);
    SIM_REPORT identify{};
    identify[1] = CMD_IDENTIFY;
    EXPECT_EQ(m_bus.Record()[0].buffer, identify);
    EXPECT_EQ(m_bus.Record()[1].nTimeMs - m_bus.Record()[0].nTimeMs, 50u);
}

INSTANTIATE_TEST_SUITE_P(
    QueryDeviceType, DeviceTypeTest,
    ::testing::Values(TYPE_CASE{"SuccessorOnA", std::pair{0x08, 0x03}, PRODUCT_ID_A, 3},
                      TYPE_CASE{"SuccessorOnB", std::pair{0x08, 0x03}, PRODUCT_ID_B, 3},
                      TYPE_CASE{"Orvik2ReplyA", std::pair{0x08, 0x02}, PRODUCT_ID_A, 2},
                      TYPE_CASE{"Orvik2ReplyB", std::pair{0x08, 0x02}, PRODUCT_ID_B, 18},
                      TYPE_CASE{"MarkWithoutCommandA", std::pair{0x07, 0x03}, PRODUCT_ID_A, 2},
                      TYPE_CASE{"MarkWithoutCommandB", std::pair{0x00, 0x03}, PRODUCT_ID_B, 18},
                      TYPE_CASE{"VariantCodeInReplyIgnored", std::pair{0x08, 0x12}, PRODUCT_ID_A,
                                2},
                      TYPE_CASE{"NoReplyA", std::nullopt, PRODUCT_ID_A, 2},
                      TYPE_CASE{"NoReplyB", std::nullopt, PRODUCT_ID_B, 18}),
    [](const ::testing::TestParamInfo<TYPE_CASE>& info) { return info.param.pszName; });

TEST(DeviceTypeRuleTest, OnlyProductIdAIsVariantA) {
    std::uint8_t byReply[FEATURE_REPORT_SIZE] = {};
    EXPECT_EQ(DeviceTypeFromIdentifyReply(byReply, PRODUCT_ID_A), DEVICE_TYPE_A);
    for (int nProductId : {0, int{PRODUCT_ID_B}, 0x1003, 0xFFFF}) {
        EXPECT_EQ(DeviceTypeFromIdentifyReply(byReply, nProductId), DEVICE_TYPE_B) << nProductId;
    }
}

} // namespace
