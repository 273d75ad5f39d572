// The update log on Linux: created or appended to, CR LF line ends (a
// recording's LF), held exclusively while open, and errors reported by
// Close.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/linux/posix_runtime.h"
#include "platform/utf8_text.h"
#include "temp_folder.h"

namespace {

std::string ReadFile(const std::string& strPath) {
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& strPath, const std::string& strText) {
    std::ofstream(strPath, std::ios::binary) << strText;
}

// The descriptor flags of this process's descriptor on strPath; -1 if none.
int DescriptorFlagsOf(const std::string& strPath) {
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return -1;
    }
    int nFlags = -1;
    while (dirent* pEntry = readdir(pDir)) {
        char szTarget[4096];
        const std::string strLink = std::string("/proc/self/fd/") + pEntry->d_name;
        const ssize_t n = readlink(strLink.c_str(), szTarget, sizeof szTarget - 1);
        if (n > 0 && std::string(szTarget, static_cast<std::size_t>(n)) == strPath) {
            nFlags = fcntl(std::atoi(pEntry->d_name), F_GETFD);
            break;
        }
    }
    closedir(pDir);
    return nFlags;
}

class PosixLog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.Ok());
        m_nOldMask = umask(022);
    }
    void TearDown() override { umask(m_nOldMask); }
    std::unique_ptr<CLogStream> Open(const std::string& strPath) {
        return m_runtime.OpenLog(WideFromUtf8(strPath));
    }

    CTempFolder m_folder;
    CPosixRuntime m_runtime;
    mode_t m_nOldMask = 0;
};

TEST_F(PosixLog, CreatesTheFileAndStoresLineEndsAsCrLf) {
    const std::string strPath = m_folder.Path("new.log");
    std::unique_ptr<CLogStream> pLog = Open(strPath);
    ASSERT_TRUE(pLog);

    struct stat info {};
    ASSERT_EQ(stat(strPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    const int nFlags = DescriptorFlagsOf(strPath);
    ASSERT_NE(nFlags, -1);
    EXPECT_TRUE(nFlags & FD_CLOEXEC);

    pLog->Write("12/18/26 11:30:00 : ");
    pLog->Write("No Orvik2 device connected\n");
    pLog->Write("a\n\nb");
    pLog->Flush();
    // Flushed text is in the file before it closes.
    EXPECT_EQ(ReadFile(strPath), "12/18/26 11:30:00 : No Orvik2 device connected\r\na\r\n\r\nb");
    EXPECT_TRUE(pLog->Close());
    EXPECT_EQ(ReadFile(strPath), "12/18/26 11:30:00 : No Orvik2 device connected\r\na\r\n\r\nb");
}

TEST_F(PosixLog, AppendsToWhatIsThere) {
    const std::string strPath = m_folder.Path("old.log");
    WriteFile(strPath, "first run\r\n");
    for (const char* pszRun : {"second run\n", "third run\n"}) {
        std::unique_ptr<CLogStream> pLog = Open(strPath);
        ASSERT_TRUE(pLog);
        pLog->Write(pszRun);
        EXPECT_TRUE(pLog->Close());
    }
    EXPECT_EQ(ReadFile(strPath), "first run\r\nsecond run\r\nthird run\r\n");
}

TEST_F(PosixLog, TextBeyondTheBufferArrivesWhole) {
    const std::string strPath = m_folder.Path("long.log");
    std::unique_ptr<CLogStream> pLog = Open(strPath);
    ASSERT_TRUE(pLog);
    std::string strExpected;
    for (int i = 0; i < 2000; ++i) {
        pLog->Write("line\n");
        strExpected += "line\r\n";
    }
    EXPECT_TRUE(pLog->Close());
    EXPECT_EQ(ReadFile(strPath), strExpected);
}

TEST_F(PosixLog, ASecondOpenInThisProcessFailsUntilTheFirstCloses) {
    const std::string strPath = m_folder.Path("held.log");
    std::unique_ptr<CLogStream> pFirst = Open(strPath);
    ASSERT_TRUE(pFirst);
    EXPECT_FALSE(Open(strPath));
    std::wstring strWhy;
    EXPECT_FALSE(m_runtime.OpenLog(WideFromUtf8(strPath), &strWhy));
    EXPECT_EQ(strWhy, L"held by another process");
    pFirst->Write("kept\n");
    EXPECT_TRUE(pFirst->Close());

    std::unique_ptr<CLogStream> pSecond = Open(strPath);
    ASSERT_TRUE(pSecond);
    EXPECT_TRUE(pSecond->Close());
    EXPECT_EQ(ReadFile(strPath), "kept\r\n");
}

TEST_F(PosixLog, AFileLockedByAnotherProcessDoesNotOpen) {
    const std::string strPath = m_folder.Path("other.log");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // The other holder: lock, tell the parent, wait to be released.
        const int nFd = open(strPath.c_str(), O_RDWR | O_CREAT, 0644);
        const char cLocked = nFd >= 0 && flock(nFd, LOCK_EX) == 0 ? 'L' : 'E';
        (void)!write(toParent[1], &cLocked, 1);
        char cGo;
        (void)!read(toChild[0], &cGo, 1);
        _exit(0);
    }
    char cState = 0;
    ASSERT_EQ(read(toParent[0], &cState, 1), 1);
    ASSERT_EQ(cState, 'L');
    EXPECT_FALSE(Open(strPath));

    const char cGo = 'G';
    ASSERT_EQ(write(toChild[1], &cGo, 1), 1);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        close(fd);
    }

    // Released with the other process's end.
    std::unique_ptr<CLogStream> pLog = Open(strPath);
    ASSERT_TRUE(pLog);

    // And while this process holds it, another process cannot lock it.
    const pid_t probe = fork();
    ASSERT_NE(probe, -1);
    if (probe == 0) {
        const int nFd = open(strPath.c_str(), O_RDWR);
        const bool bRefused =
            nFd >= 0 && flock(nFd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        _exit(bRefused ? 0 : 1);
    }
    ASSERT_EQ(waitpid(probe, &nStatus, 0), probe);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_TRUE(pLog->Close());
}

TEST_F(PosixLog, AFolderThatDoesNotExistGivesNoLog) {
    const std::string strPath = m_folder.Path("missing/run.log");
    EXPECT_FALSE(Open(strPath));
    // And says why, in the system's words.
    std::wstring strWhy;
    EXPECT_FALSE(m_runtime.OpenLog(WideFromUtf8(strPath), &strWhy));
    EXPECT_EQ(strWhy, L"No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path("missing")));
    EXPECT_FALSE(Open(m_folder.Path("")));
    EXPECT_FALSE(Open(""));
}

TEST_F(PosixLog, AWideNameNamesTheUtf8File) {
    std::unique_ptr<CLogStream> pLog =
        m_runtime.OpenLog(WideFromUtf8(m_folder.Path("")) + L"journal-\u00E9\u4E2D.log");
    ASSERT_TRUE(pLog);
    EXPECT_TRUE(pLog->Close());
    EXPECT_TRUE(std::filesystem::exists(m_folder.Path("journal-\xC3\xA9\xE4\xB8\xAD.log")));

    // A name that is not UTF-8, as it came from the command line.
    const std::string strLatin1 = m_folder.Path("caf\xE9.log");
    pLog = Open(strLatin1);
    ASSERT_TRUE(pLog);
    EXPECT_TRUE(pLog->Close());
    EXPECT_TRUE(std::filesystem::exists(strLatin1));
}

// A recording's lines keep their LF; the file is held as the log is.
TEST_F(PosixLog, AnLfStreamStoresLineEndsAsTheyAre) {
    const std::string strPath = m_folder.Path("record.jsonl");
    std::unique_ptr<CLogStream> pRecord =
        m_runtime.OpenLog(WideFromUtf8(strPath), nullptr, LOG_LINE_ENDS_LF);
    ASSERT_TRUE(pRecord);
    pRecord->Write("{\"type\": \"start\"}\n");
    pRecord->Flush();
    EXPECT_EQ(ReadFile(strPath), "{\"type\": \"start\"}\n");
    std::wstring strWhy;
    EXPECT_FALSE(m_runtime.OpenLog(WideFromUtf8(strPath), &strWhy, LOG_LINE_ENDS_LF));
    EXPECT_EQ(strWhy, L"held by another process");
    pRecord->Write("{\"type\": \"end\"}\n");
    EXPECT_TRUE(pRecord->Close());
    EXPECT_EQ(ReadFile(strPath), "{\"type\": \"start\"}\n{\"type\": \"end\"}\n");
}

// A write that the file's size limit cuts short (as a full disk would) is
// taken back whole: the next text does not continue half a line.
TEST_F(PosixLog, AShortWriteIsTakenBackWhole) {
    const struct {
        LOG_LINE_ENDS nLineEnds;
        const char* pszEnd;
    } cases[] = {{LOG_LINE_ENDS_CRLF, "\r\n"}, {LOG_LINE_ENDS_LF, "\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszEnd);
        const std::string strPath = m_folder.Path(c.nLineEnds == LOG_LINE_ENDS_LF ? "lf" : "crlf");
        std::unique_ptr<CLogStream> pLog =
            m_runtime.OpenLog(WideFromUtf8(strPath), nullptr, c.nLineEnds);
        ASSERT_TRUE(pLog);
        const std::string strFirst(59, 'a'), strCut(59, 'b'), strLast(20, 'c');
        struct rlimit before {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        struct rlimit limit = before;
        limit.rlim_cur = 100;
        // Past the limit a write fails with EFBIG instead of ending the test.
        void (*pfnBefore)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (const std::string& strLine : {strFirst, strCut, strLast}) {
            pLog->Write(strLine + "\n");
            pLog->Flush();
        }
        const bool bClosed = pLog->Close();
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, pfnBefore);
        EXPECT_FALSE(bClosed) << "the write cut short is reported";
        EXPECT_EQ(ReadFile(strPath), strFirst + c.pszEnd + strLast + c.pszEnd);
    }
}

TEST_F(PosixLog, CloseReportsAWriteThatFailed) {
    // Every write to /dev/full fails with ENOSPC.
    std::unique_ptr<CLogStream> pLog = Open("/dev/full");
    ASSERT_TRUE(pLog);
    pLog->Write("lost\n");
    pLog->Flush();
    EXPECT_FALSE(pLog->Close());
}

} // namespace
