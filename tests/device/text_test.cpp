// The identity texts' narrowing and the diagnostics of discovery.
#include <cstring>

#include "tests/device/device_fixture.h"

namespace {

struct NARROW_CASE {
    const char* pszName;
    std::u16string strUnits; // written as UTF-16LE, then a zero unit if it fits
    std::string strExpected; // the text up to its zero byte
};

class NarrowTest : public ::testing::TestWithParam<NARROW_CASE> {};

TEST_P(NarrowTest, KeepsTheLowBytes) {
    const NARROW_CASE& c = GetParam();
    char szText[DEVICE_STRING_SIZE];
    std::memset(szText, 0x5A, sizeof(szText));
    std::size_t nUnit = 0;
    for (; nUnit < c.strUnits.size() && 2 * nUnit + 1 < sizeof(szText); ++nUnit) {
        szText[2 * nUnit] = static_cast<char>(c.strUnits[nUnit] & 0xFF);
        szText[2 * nUnit + 1] = static_cast<char>(c.strUnits[nUnit] >> 8);
    }
    if (2 * nUnit + 1 < sizeof(szText)) {
        szText[2 * nUnit] = 0;
        szText[2 * nUnit + 1] = 0;
    }

    NarrowDeviceString(szText);

    const std::size_t nLength = strnlen(szText, sizeof(szText));
    EXPECT_EQ(std::string(szText, nLength), c.strExpected);
    EXPECT_LT(nLength, sizeof(szText) / 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NarrowTest,
    ::testing::Values(
        NARROW_CASE{"SevenCharacters", u"Orvik2A", "Orvik2A"}, NARROW_CASE{"Empty", u"", ""},
        NARROW_CASE{"OneCharacter", u"X", "X"},
        NARROW_CASE{"LatinSmallEIsByteE9", u"Caf\u00e9", "Caf\xe9"},
        NARROW_CASE{"LowByteZeroEndsTheText", u"ab\u0100cd", "ab"},
        NARROW_CASE{"HighByteIsDropped", u"\u4142\u4343", "BC"},
        // The first unit's low byte stays whatever it is.
        NARROW_CASE{"FirstUnitWithLowByteZero", u"\u0100bc", ""},
        NARROW_CASE{"FiftyUnitsFillTheBuffer", std::u16string(50, u'w'), std::string(50, 'w')},
        NARROW_CASE{"FortyNineUnits", std::u16string(49, u'q'), std::string(49, 'q')}),
    [](const ::testing::TestParamInfo<NARROW_CASE>& info) { return info.param.pszName; });

using ReportLastErrorTest = DeviceTest;

TEST_F(ReportLastErrorTest, PrefixAndSystemTextTrimmedToTheDebugChannel) {
    struct {
        const wchar_t* pszPrefix;
        const wchar_t* pszSystemText;
        const wchar_t* pszExpected;
    } const cases[] = {
        {L"CreateFile: ", L"Access is denied.\r\n", L"CreateFile: Access is denied."},
        {L"CreateFile: ", L"Access is denied. \t\r\n \n", L"CreateFile: Access is denied."},
        {L"CreateFile Control: ", L"", L"CreateFile Control:"},
        {L"SetupDiGetDeviceInterfaceDetail: ", L"Line one\r\nline two\r\n",
         L"SetupDiGetDeviceInterfaceDetail: Line one\r\nline two"},
    };
    for (const auto& c : cases) {
        m_runtime.m_debug.clear();
        m_bus.SetLastErrorText(c.pszSystemText);
        ReportLastError(c.pszPrefix);
        ASSERT_EQ(m_runtime.m_debug.size(), 1u) << c.pszPrefix;
        EXPECT_EQ(m_runtime.m_debug[0], c.pszExpected);
    }
    EXPECT_EQ(m_runtime.m_strConsole, L"");
}

TEST_F(ReportLastErrorTest, WithoutARuntimeNothingHappens) {
    HOST_SERVICES services = HostServices();
    services.pRuntime = nullptr;
    const CHostServicesScope noRuntime(services);
    m_bus.SetLastErrorText(L"Access is denied.\r\n");
    ReportLastError(L"CreateFile: ");
    // Discovery goes on as well without a debug channel.
    auto row = FamilyInterface(PRODUCT_ID_A, 0x0204, 0);
    row.iface.nMaxOpen = 1;
    Place({row});
    EXPECT_NE(Hid().FindDevice(), 0);
    EXPECT_TRUE(m_runtime.m_debug.empty());
}

} // namespace
