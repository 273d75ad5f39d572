// The encodings of wide text that the hosts share: to and from UTF-8, and
// to UTF-16 units. Each UTF-8 row says what it gives where wide text is
// UTF-32 (Linux) and where it is UTF-16 (Windows); the test checks the
// column of the platform it runs on. UTF-16 units are the same on both.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/utf16_text.h"
#include "platform/utf8_text.h"

namespace {

const std::string REPLACED = "\xEF\xBF\xBD"; // U+FFFD

// Text of these code units: wide text, or UTF-16 units.
template <class TEXT = std::wstring> TEXT Units(std::initializer_list<unsigned> units) {
    TEXT str;
    for (unsigned nUnit : units) {
        str.push_back(static_cast<typename TEXT::value_type>(nUnit));
    }
    return str;
}

TEST(Utf8Text, FromUtf8KeepsBytesWhereNamesAreBytesAndComesBack) {
    const struct {
        const char* pszName;
        std::string strUtf8;
        std::wstring strUtf32;
        std::wstring strUtf16;
    } cases[] = {
        {"empty", "", L"", L""},
        {"ascii", "/log run.log", L"/log run.log", L"/log run.log"},
        {"two bytes", "\xC3\xA9", L"\u00E9", L"\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", L"\u4E2D", L"\u4E2D"},
        // One unit of UTF-32, a surrogate pair of UTF-16.
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600", L"\U0001F600"},
        {"last character", "\xF4\x8F\xBF\xBF", L"\U0010FFFF", L"\U0010FFFF"},
        // No UTF-8, as a Linux file name may be.
        {"Latin-1 name", "caf\xE9.log", Units({'c', 'a', 'f', 0xDCE9, '.', 'l', 'o', 'g'}),
         L"caf\uFFFD.log"},
        {"stray continuation", "a\x80z", Units({'a', 0xDC80, 'z'}), L"a\uFFFDz"},
        {"cut sequence", "\xE4\xB8z", Units({0xDCE4, 0xDCB8, 'z'}), L"\uFFFD\uFFFDz"},
        {"cut at the end", "a\xC3", Units({'a', 0xDCC3}), L"a\uFFFD"},
        {"overlong", "\xC0\xAF", Units({0xDCC0, 0xDCAF}), L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", Units({0xDCED, 0xDCA0, 0xDC80}),
         L"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80}),
         L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"bad lead", "\xFF", Units({0xDCFF}), L"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::wstring& strWide = WIDE_IS_UTF16 ? c.strUtf16 : c.strUtf32;
        EXPECT_EQ(WideFromUtf8(c.strUtf8), strWide);
        // UTF-32 text comes back to every byte; UTF-16 text where nothing
        // was replaced.
        if (!WIDE_IS_UTF16 || strWide.find(L'\uFFFD') == std::wstring::npos) {
            EXPECT_EQ(Utf8FromWide(strWide), c.strUtf8);
        }
    }
}

TEST(Utf8Text, ToUtf8ReplacesWhatItCannotCarry) {
    const unsigned HIGH = 0xD83D;
    const unsigned LOW = 0xDE00;
    const struct {
        const char* pszName;
        std::wstring strWide;
        std::string strUtf32;
        std::string strUtf16;
    } cases[] = {
        {"a pair", Units({HIGH, LOW}), REPLACED + REPLACED, "\xF0\x9F\x98\x80"},
        {"a high surrogate at the end", Units({'a', HIGH}), "a" + REPLACED, "a" + REPLACED},
        {"a pair the wrong way round", Units({LOW, HIGH}), REPLACED + REPLACED,
         REPLACED + REPLACED},
        {"a pair split", Units({HIGH, 'z', LOW}), REPLACED + "z" + REPLACED,
         REPLACED + "z" + REPLACED},
        {"a kept byte", Units({0xDCFF}), "\xFF", REPLACED},
        {"below the kept bytes", Units({0xDC7F}), REPLACED, REPLACED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(Utf8FromWide(c.strWide), WIDE_IS_UTF16 ? c.strUtf16 : c.strUtf32);
    }
    if (!WIDE_IS_UTF16) {
        EXPECT_EQ(Utf8FromWide(Units({0x110000})), REPLACED);
    }
}

// UTF-16 units: a pair never cut by the bound, and a lone surrogate kept as
// the unit it is.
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
        {"a lone high surrogate stays", Units({'a', 0xD83D, 'b'}), SIZE_MAX,
         Units<std::u16string>({'a', 0xD83D, 'b'})},
        {"a lone low surrogate stays (a byte a Linux name kept)", Units({0xDCFF}), SIZE_MAX,
         Units<std::u16string>({0xDCFF})},
        {"a lone high surrogate at the bound stays", Units({'a', 0xD83D}), 2,
         Units<std::u16string>({'a', 0xD83D})},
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
    if (WIDE_IS_UTF16) {
        GTEST_SKIP() << "wide text is UTF-16 here";
    }
    EXPECT_EQ(Utf16FromWide(Units({'a', 0x110000, 'b'})), u"a\uFFFDb");
}

} // namespace
