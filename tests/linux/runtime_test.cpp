// The console and the executable path of the Linux runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "hosts/linux/posix_runtime.h"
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
    const std::wstring strName = L"/orvik-tests-linux";
    ASSERT_GE(strPath.size(), strName.size());
    EXPECT_EQ(strPath.substr(strPath.size() - strName.size()), strName);
}

} // namespace
