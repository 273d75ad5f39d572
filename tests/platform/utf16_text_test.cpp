// Wide text as UTF-16 code units: the same units whether wide text is
// UTF-32 (Linux) or UTF-16 (Windows), a pair never cut by the bound, and a
// lone surrogate kept as the unit it is.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/utf16_text.h"

namespace {

std::wstring Wide(std::initializer_list<unsigned> units) {
    std::wstring str;
    for (unsigned nUnit : units) {
        str.push_back(static_cast<wchar_t>(nUnit));
    }
    return str;
}

std::u16string Utf16(std::initializer_list<unsigned> units) {
    std::u16string str;
    for (unsigned nUnit : units) {
        str.push_back(static_cast<char16_t>(nUnit));
    }
    return str;
}

TEST(Utf16Text, UnitsOfWideText) {
    const struct {
        const char* pszName;
        std::wstring strWide;
        std::size_t nMaxUnits;
        std::u16string strUnits;
    } cases[] = {
        {"empty", L"", SIZE_MAX, u""},
        {"Latin-1 and the BMP", L"SN-\u00E9\u4E2D\uFFFF", SIZE_MAX, u"SN-\u00E9\u4E2D\uFFFF"},
        {"past U+FFFF: a pair", L"a\U0001F600b", SIZE_MAX, u"a\U0001F600b"},
        {"the last character", L"\U0010FFFF", SIZE_MAX, u"\U0010FFFF"},
        {"a lone high surrogate stays", Wide({'a', 0xD83D, 'b'}), SIZE_MAX,
         Utf16({'a', 0xD83D, 'b'})},
        {"a lone low surrogate stays (a byte a Linux name kept)", Wide({0xDCFF}), SIZE_MAX,
         Utf16({0xDCFF})},
        {"a lone high surrogate at the bound stays", Wide({'a', 0xD83D}), 2, Utf16({'a', 0xD83D})},
        {"the bound cuts between characters", L"abc", 2, u"ab"},
        {"a pair the bound would cut is left out", L"a\U0001F600", 2, u"a"},
        {"a pair within the bound", L"a\U0001F600", 3, u"a\U0001F600"},
        {"nothing within a bound of 0", L"abc", 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Utf16FromWide(c.strWide, c.nMaxUnits), c.strUnits);
    }
}

// A value past U+10FFFF exists only where wchar_t has 32 bits.
TEST(Utf16Text, PastUnicodeIsReplaced) {
    if (sizeof(wchar_t) == 2) {
        GTEST_SKIP() << "wide text is UTF-16 here";
    }
    EXPECT_EQ(Utf16FromWide(Wide({'a', 0x110000, 'b'})), u"a\uFFFDb");
}

} // namespace
