// The console and text conversions of the Linux runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/linux/posix_runtime.h"
#include "cli/utf8_text.h"
#include "temp_folder.h"

namespace {

std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(PosixConsole, EachTextReachesStdoutAtOnceAsUtf8) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string strPath = folder.Path("stdout.txt");
    std::fflush(stdout);
    const int nSaved = dup(STDOUT_FILENO);
    const int nFile = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(nSaved, 0);
    ASSERT_GE(nFile, 0);
    ASSERT_EQ(dup2(nFile, STDOUT_FILENO), STDOUT_FILENO);

    // A file makes stdout fully buffered: only a flush after each text
    // puts it there before the next.
    CPosixRuntime runtime;
    runtime.WriteConsole(L"Download starting ");
    const std::string strAfterFirst = ReadFile(strPath);
    runtime.WriteConsole(L".");
    const std::string strAfterDot = ReadFile(strPath);
    runtime.WriteConsole(L"Orvik2 \u00E9\n");
    const std::string strAll = ReadFile(strPath);

    std::fflush(stdout);
    dup2(nSaved, STDOUT_FILENO);
    close(nSaved);
    close(nFile);
    EXPECT_EQ(strAfterFirst, "Download starting ");
    EXPECT_EQ(strAfterDot, "Download starting .");
    EXPECT_EQ(strAll, "Download starting .Orvik2 \xC3\xA9\n");
}

TEST(PosixRuntime, NamesThisExecutable) {
    CPosixRuntime runtime;
    EXPECT_TRUE(runtime.HaveModuleHandle());
    EXPECT_TRUE(runtime.InitFramework());
    const std::wstring strPath = runtime.ExecutablePath();
    ASSERT_FALSE(strPath.empty());
    EXPECT_EQ(strPath.front(), L'/');
    const std::wstring strName = L"/orvik-tests-platform";
    ASSERT_GE(strPath.size(), strName.size());
    EXPECT_EQ(strPath.substr(strPath.size() - strName.size()), strName);
}

TEST(Utf8Text, ConvertsBothWaysAndKeepsBytesThatAreNotUtf8) {
    const struct {
        const char* pszName;
        std::string strUtf8;
        std::wstring strWide;
    } cases[] = {
        {"ascii", "/log run.log", L"/log run.log"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE4\xB8\xAD", L"\u4E2D"},
        {"four bytes", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"Latin-1 name", "caf\xE9.log", L"caf\xDCE9.log"},
        {"stray continuation", "a\x80z", L"a\xDC80z"},
        {"cut sequence", "\xE4\xB8z", L"\xDCE4\xDCB8z"},
        {"cut at the end", "a\xC3", L"a\xDCC3"},
        {"overlong", "\xC0\xAF", L"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
        {"bad lead", "\xFF", L"\xDCFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(WideFromUtf8(c.strUtf8), c.strWide);
        EXPECT_EQ(Utf8FromWide(c.strWide), c.strUtf8);
    }
    // What UTF-8 cannot carry and is no kept byte.
    const std::wstring strUnencodable{static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0xDC7F),
                                      static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(Utf8FromWide(strUnencodable), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
