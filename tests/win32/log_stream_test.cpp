// The update log: appended to, CR LF line ends, held for exclusive use.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/win32/platform_services.h"

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class Win32Log : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() / "orvik-tests-win32" / pInfo->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    CPlatformServices m_services;
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(Win32Log, AppendsAcrossOpensWithCrLf) {
    const std::filesystem::path path = m_dir / "update.log";
    { std::ofstream(path, std::ios::binary) << "earlier\r\n"; }
    auto pLog = Runtime().OpenLog(path.wstring());
    ASSERT_NE(pLog, nullptr);
    pLog->Write("07/04/16 09:05:03 : No Orvik2 device connected\n");
    pLog->Flush();
    EXPECT_TRUE(pLog->Close());
    EXPECT_EQ(ReadBytes(path), "earlier\r\n07/04/16 09:05:03 : No Orvik2 device connected\r\n");

    pLog = Runtime().OpenLog(path.wstring());
    ASSERT_NE(pLog, nullptr);
    pLog->Write("two\nlines\n");
    EXPECT_TRUE(pLog->Close());
    EXPECT_EQ(ReadBytes(path), "earlier\r\n07/04/16 09:05:03 : No Orvik2 device connected\r\n"
                               "two\r\nlines\r\n");
}

TEST_F(Win32Log, IsCreatedWhenAbsent) {
    const std::filesystem::path path = m_dir / "new.log";
    auto pLog = Runtime().OpenLog(path.wstring());
    ASSERT_NE(pLog, nullptr);
    EXPECT_TRUE(pLog->Close());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(Win32Log, SecondOpenerIsRefusedWhileHeld) {
    const std::filesystem::path path = m_dir / "held.log";
    auto pFirst = Runtime().OpenLog(path.wstring());
    ASSERT_NE(pFirst, nullptr);
    std::wstring strWhy;
    EXPECT_EQ(Runtime().OpenLog(path.wstring(), &strWhy), nullptr);
    // The system's own words for the sharing violation, on one line.
    EXPECT_FALSE(strWhy.empty());
    EXPECT_EQ(strWhy.find_first_of(L"\r\n"), std::wstring::npos);
    // Nor can anyone read it behind the holder's back.
    std::ifstream reader(path, std::ios::binary);
    EXPECT_FALSE(reader.is_open());
    EXPECT_TRUE(pFirst->Close());

    auto pAgain = Runtime().OpenLog(path.wstring());
    EXPECT_NE(pAgain, nullptr);
}

TEST_F(Win32Log, FolderThatDoesNotExistIsNotOpened) {
    std::wstring strWhy;
    EXPECT_EQ(Runtime().OpenLog((m_dir / "missing" / "update.log").wstring(), &strWhy), nullptr);
    EXPECT_FALSE(strWhy.empty());
    EXPECT_EQ(strWhy.find_first_of(L"\r\n"), std::wstring::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "missing"));
}
