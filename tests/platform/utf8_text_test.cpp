// The one converter between wide text and UTF-8. Each row says what it gives
// where wide text is UTF-32 (Linux) and where it is UTF-16 (Windows); the
// test checks the column of the platform it runs on.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/utf8_text.h"

namespace {

constexpr bool WIDE_IS_UTF16 = sizeof(wchar_t) == 2;
const std::string REPLACED = "\xEF\xBF\xBD"; // U+FFFD

std::wstring Units(std::initializer_list<unsigned> units) {
    std::wstring str;
    for (unsigned nUnit : units) {
        str.push_back(static_cast<wchar_t>(nUnit));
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

} // namespace
