// Process services: module handle, framework start-up, executable path.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "tests/win32/platform_services.h"

TEST(Win32Runtime, StartUpAndExecutablePath) {
    CPlatformServices services;
    EXPECT_TRUE(Runtime().HaveModuleHandle());
    EXPECT_TRUE(Runtime().InitFramework());

    std::wstring strPath = Runtime().ExecutablePath();
    for (wchar_t& ch : strPath) {
        ch = static_cast<wchar_t>(std::towlower(ch));
    }
    const std::wstring strName = L"\\orvik-tests-win32.exe";
    ASSERT_GT(strPath.size(), strName.size());
    EXPECT_EQ(strPath.substr(strPath.size() - strName.size()), strName)
        << "path: " << strPath.size();
    // A full path: a drive and its root.
    EXPECT_EQ(strPath.substr(1, 2), L":\\");
}
