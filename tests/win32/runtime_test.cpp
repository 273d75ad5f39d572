// Process services: module handle, framework start-up, executable path.
#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/platform_services.h"
#include "tests/win32/stdout_probe.h"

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

TEST(Win32Runtime, ConsoleTextIsShownAtOnceAsSingleBytes) {
    CPlatformServices services;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "orvik-tests-win32-console.txt";
    auto Shown = [&path] {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    {
        CStdoutCapture capture(path.wstring());
        ASSERT_TRUE(capture.IsActive());
        // No line end: the progress dots rely on this.
        Runtime().WriteConsole(L"Download starting ");
        EXPECT_EQ(Shown(), "Download starting ");
        Runtime().WriteConsole(L".");
        EXPECT_EQ(Shown(), "Download starting .");
        // A character no single byte holds does not end the text.
        Runtime().WriteConsole(L"\nA\u00e9\u0100B\n");
        EXPECT_EQ(Shown(), "Download starting .\r\nA\xe9?B\r\n");
    }
    std::filesystem::remove(path);
}
