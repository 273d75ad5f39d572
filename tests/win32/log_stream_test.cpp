// The update log: appended to, CR LF line ends, held for exclusive use; a
// recording's file the same with LF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hosts/win32/line_stream_win32.h"
#include "hosts/win32/log_stream_win32.h"
#include "hosts/win32/win32.h"
#include "platform/platform_services.h"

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

// An elevated run's log: the name's own file, never one a user planted
// there to make an administrator's run write elsewhere.
TEST_F(Win32Log, ElevatedRunAppendsToItsOwnFile) {
    const std::filesystem::path path = m_dir / "elevated.log";
    { std::ofstream(path, std::ios::binary) << "earlier\r\n"; }
    for (const char* pszText : {"one\n", "two\n"}) {
        auto pLog = CWin32LogStream::Open(path.wstring(), nullptr, true);
        ASSERT_NE(pLog, nullptr);
        pLog->Write(pszText);
        EXPECT_TRUE(pLog->Close());
    }
    EXPECT_EQ(ReadBytes(path), "earlier\r\none\r\ntwo\r\n");
    // Created when absent, and held like any other.
    const std::filesystem::path fresh = m_dir / "fresh.log";
    auto pHeld = CWin32LogStream::Open(fresh.wstring(), nullptr, true);
    ASSERT_NE(pHeld, nullptr);
    std::wstring strWhy;
    EXPECT_EQ(CWin32LogStream::Open(fresh.wstring(), &strWhy, true), nullptr);
    EXPECT_FALSE(strWhy.empty());
}

TEST_F(Win32Log, ElevatedRunRefusesAHardLink) {
    const std::filesystem::path other = m_dir / "other-file";
    { std::ofstream(other, std::ios::binary) << "not a log\r\n"; }
    const std::filesystem::path path = m_dir / "linked.log";
    ASSERT_TRUE(::CreateHardLinkW(path.c_str(), other.c_str(), nullptr));
    std::wstring strWhy;
    EXPECT_EQ(CWin32LogStream::Open(path.wstring(), &strWhy, true), nullptr);
    EXPECT_EQ(strWhy, L"a file with more than one link, which an elevated run does not write");
    EXPECT_EQ(ReadBytes(other), "not a log\r\n");
    // Without elevation the user writes wherever the user may.
    EXPECT_NE(CWin32LogStream::Open(path.wstring(), nullptr, false), nullptr);
}

TEST_F(Win32Log, ElevatedRunRefusesALink) {
    const std::filesystem::path target = m_dir / "planted-target";
    const std::filesystem::path path = m_dir / "dangling.log";
    if (!::CreateSymbolicLinkW(path.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "no symbolic link can be made here (error " << ::GetLastError() << ")";
    }
    const DWORD nAttributes = ::GetFileAttributesW(path.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES ||
        (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        // Wine 8 makes a host link that it does not show as a reparse point.
        GTEST_SKIP() << "this system does not show a symbolic link as a reparse point";
    }
    std::wstring strWhy;
    EXPECT_EQ(CWin32LogStream::Open(path.wstring(), &strWhy, true), nullptr);
    EXPECT_EQ(strWhy, L"a reparse point (a link), which an elevated run does not follow");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A recording's file: LF kept, appended to, held, and by an elevated run
// opened as the log is.
TEST_F(Win32Log, AnLfStreamKeepsItsLinesAsTheyAre) {
    const std::filesystem::path path = m_dir / "record.jsonl";
    { std::ofstream(path, std::ios::binary) << "{\"type\": \"end\"}\n"; }
    auto pRecord = Runtime().OpenLog(path.wstring(), nullptr, LOG_LINE_ENDS_LF);
    ASSERT_NE(pRecord, nullptr);
    pRecord->Write("{\"type\": \"start\"}\n");
    pRecord->Flush();
    // Held: neither a second recording nor a reader may open it.
    EXPECT_EQ(ReadBytes(path), "");
    std::wstring strWhy;
    EXPECT_EQ(Runtime().OpenLog(path.wstring(), &strWhy, LOG_LINE_ENDS_LF), nullptr);
    EXPECT_FALSE(strWhy.empty());
    pRecord->Write(std::string(20000, 'x') + "\n");
    EXPECT_TRUE(pRecord->Close());
    EXPECT_EQ(ReadBytes(path),
              "{\"type\": \"end\"}\n{\"type\": \"start\"}\n" + std::string(20000, 'x') + "\n");
}

TEST_F(Win32Log, AnElevatedLfStreamRefusesAHardLink) {
    const std::filesystem::path other = m_dir / "other-file";
    { std::ofstream(other, std::ios::binary) << "not a recording\n"; }
    const std::filesystem::path path = m_dir / "linked.jsonl";
    ASSERT_TRUE(::CreateHardLinkW(path.c_str(), other.c_str(), nullptr));
    std::wstring strWhy;
    EXPECT_EQ(CWin32LineStream::Open(path.wstring(), &strWhy, true), nullptr);
    EXPECT_EQ(strWhy, L"a file with more than one link, which an elevated run does not write");
    EXPECT_EQ(ReadBytes(other), "not a recording\n");
    EXPECT_NE(CWin32LineStream::Open(path.wstring(), nullptr, false), nullptr);
}

// A pipe has no end to seek to: each line goes into it as it is written.
TEST_F(Win32Log, AnLfStreamWritesItsLinesIntoAPipe) {
    const std::wstring strPipe =
        L"\\\\.\\pipe\\orvik-record-test-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE hServer = ::CreateNamedPipeW(strPipe.c_str(), PIPE_ACCESS_DUPLEX,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                        65536, 0, nullptr);
    ASSERT_NE(hServer, INVALID_HANDLE_VALUE) << ::GetLastError();
    auto pRecord = CWin32LineStream::Open(strPipe, nullptr, false);
    ASSERT_NE(pRecord, nullptr);
    pRecord->Write("{\"type\": \"start\"}\n");
    pRecord->Flush();
    pRecord->Write("{\"type\": \"end\"}\n");
    EXPECT_TRUE(pRecord->Close());
    char szRead[64] = {};
    DWORD nRead = 0;
    std::string strRead;
    while (::ReadFile(hServer, szRead, sizeof szRead, &nRead, nullptr) && nRead > 0) {
        strRead.append(szRead, nRead);
    }
    ::CloseHandle(hServer);
    EXPECT_EQ(strRead, "{\"type\": \"start\"}\n{\"type\": \"end\"}\n");
}
