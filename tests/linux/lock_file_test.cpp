// The Linux device lock: the device node that two processes, or two opens
// in one process, cannot hold at once, and that fails closed on what it
// cannot lock; and 1.1.0's lock file beside it, which never waits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hosts/linux/device_lock_linux.h"
#include "hosts/linux/lock_file.h"
#include "tests/linux/temp_folder.h"

namespace {

constexpr const char* LOCK_NAME = "orvik2-dev-test";
constexpr int CHILD_WAIT_MS = 10000;

// A child process that takes a lock (fnTake), says what it got on a pipe
// and holds it until its parent closes the other pipe.
class CHoldingChild {
public:
    explicit CHoldingChild(const std::function<int(std::unique_ptr<CDeviceLock>*)>& fnTake) {
        int report[2];
        int release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0) {
            return;
        }
        m_nPid = ::fork();
        if (m_nPid == 0) {
            ::close(report[0]);
            ::close(release[1]);
            std::unique_ptr<CDeviceLock> pLock;
            const char byResult = static_cast<char>('0' + fnTake(&pLock));
            (void)!::write(report[1], &byResult, 1);
            char byIgnored;
            (void)!::read(release[0], &byIgnored, 1);
            _exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_nReport = report[0];
        m_nRelease = release[1];
    }
    ~CHoldingChild() { Release(); }
    CHoldingChild(const CHoldingChild&) = delete;
    CHoldingChild& operator=(const CHoldingChild&) = delete;

    // What the child's lock returned; -1 when it said nothing in time.
    int Result() {
        pollfd item{m_nReport, POLLIN, 0};
        char byResult = 0;
        if (m_nPid <= 0 || ::poll(&item, 1, CHILD_WAIT_MS) != 1 ||
            ::read(m_nReport, &byResult, 1) != 1) {
            return -1;
        }
        return byResult - '0';
    }
    // Lets the child end and waits for it.
    void Release() {
        if (m_nRelease >= 0) {
            ::close(m_nRelease);
            ::close(m_nReport);
            m_nRelease = -1;
            int nStatus = 0;
            ::waitpid(m_nPid, &nStatus, 0);
        }
    }

private:
    pid_t m_nPid = -1;
    int m_nReport = -1;
    int m_nRelease = -1;
};

class LockFileTest : public ::testing::Test {
protected:
    int Take(std::unique_ptr<CDeviceLock>* ppLock) {
        return TakeLockFile(m_folder.Path(""), LOCK_NAME, ppLock);
    }
    CHoldingChild Child() {
        return CHoldingChild([this](std::unique_ptr<CDeviceLock>* ppLock) { return Take(ppLock); });
    }
    std::string LockPath() const { return m_folder.Path(std::string(LOCK_NAME) + ".lock"); }

    CTempFolder m_folder;
};

} // namespace

TEST_F(LockFileTest, AnotherProcessHoldingTheDeviceMakesItBusyUntilItEnds) {
    ASSERT_TRUE(m_folder.Ok());
    CHoldingChild child = Child();
    ASSERT_EQ(child.Result(), DEVICE_LOCK_HELD);

    std::unique_ptr<CDeviceLock> pLock;
    EXPECT_EQ(Take(&pLock), DEVICE_LOCK_BUSY);
    EXPECT_EQ(pLock, nullptr);

    child.Release();
    EXPECT_EQ(Take(&pLock), DEVICE_LOCK_HELD);
    EXPECT_NE(pLock, nullptr);
}

TEST_F(LockFileTest, ASecondHolderInTheSameProcessIsBusyToo) {
    ASSERT_TRUE(m_folder.Ok());
    std::unique_ptr<CDeviceLock> pFirst;
    ASSERT_EQ(Take(&pFirst), DEVICE_LOCK_HELD);
    std::unique_ptr<CDeviceLock> pSecond;
    EXPECT_EQ(Take(&pSecond), DEVICE_LOCK_BUSY);
    // And a child process sees it held as well.
    {
        CHoldingChild child = Child();
        EXPECT_EQ(child.Result(), DEVICE_LOCK_BUSY);
    }
    pFirst.reset();
    EXPECT_EQ(Take(&pSecond), DEVICE_LOCK_HELD);
}

TEST_F(LockFileTest, TheFileIsCreatedForEveryUserWhateverTheUmask) {
    ASSERT_TRUE(m_folder.Ok());
    const mode_t nOldMask = ::umask(077);
    std::unique_ptr<CDeviceLock> pLock;
    const int nResult = Take(&pLock);
    ::umask(nOldMask);
    ASSERT_EQ(nResult, DEVICE_LOCK_HELD);
    struct stat info {};
    ASSERT_EQ(::stat(LockPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LockFileTest, WhatCannotBeLockedIsUnavailableAndNeverWaitedFor) {
    ASSERT_TRUE(m_folder.Ok());
    std::unique_ptr<CDeviceLock> pLock;
    // No such folder.
    EXPECT_EQ(TakeLockFile(m_folder.Path("missing"), LOCK_NAME, &pLock), DEVICE_LOCK_UNAVAILABLE);
    // A FIFO in the file's place: opened without waiting for a writer, then refused.
    ASSERT_EQ(::mkfifo(LockPath().c_str(), 0644), 0);
    EXPECT_EQ(Take(&pLock), DEVICE_LOCK_UNAVAILABLE);
    ASSERT_EQ(::unlink(LockPath().c_str()), 0);
    // A link in its place is not followed.
    ASSERT_EQ(::symlink(m_folder.Path("elsewhere").c_str(), LockPath().c_str()), 0);
    EXPECT_EQ(Take(&pLock), DEVICE_LOCK_UNAVAILABLE);
    EXPECT_NE(::access(m_folder.Path("elsewhere").c_str(), F_OK), 0);
    EXPECT_EQ(pLock, nullptr);
}

// A device node of this test's own: the slave of a new pseudo-terminal.
class CTestNode {
public:
    CTestNode() : m_nMaster(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (m_nMaster >= 0 && ::grantpt(m_nMaster) == 0 && ::unlockpt(m_nMaster) == 0) {
            m_strPath = ::ptsname(m_nMaster);
        }
    }
    ~CTestNode() {
        if (m_nMaster >= 0) {
            ::close(m_nMaster);
        }
    }
    CTestNode(const CTestNode&) = delete;
    CTestNode& operator=(const CTestNode&) = delete;
    const std::string& Path() const { return m_strPath; }

private:
    int m_nMaster;
    std::string m_strPath;
};

TEST(HidrawNodeLock, OneHolderAtATimeInAnyProcess) {
    CTestNode node;
    ASSERT_FALSE(node.Path().empty());
    auto take = [&node](std::unique_ptr<CDeviceLock>* ppLock) {
        std::wstring strReason;
        return LockHidrawNode(node.Path(), ppLock, &strReason);
    };
    std::unique_ptr<CDeviceLock> pFirst;
    ASSERT_EQ(take(&pFirst), DEVICE_LOCK_HELD);
    std::unique_ptr<CDeviceLock> pSecond;
    EXPECT_EQ(take(&pSecond), DEVICE_LOCK_BUSY) << "a second open in this process";
    EXPECT_EQ(pSecond, nullptr);
    {
        CHoldingChild child(take);
        EXPECT_EQ(child.Result(), DEVICE_LOCK_BUSY) << "another process";
    }
    pFirst.reset();
    CHoldingChild child(take);
    ASSERT_EQ(child.Result(), DEVICE_LOCK_HELD);
    EXPECT_EQ(take(&pSecond), DEVICE_LOCK_BUSY) << "held by the child";
    child.Release();
    EXPECT_EQ(take(&pSecond), DEVICE_LOCK_HELD) << "let go when the child ended";
}

TEST(HidrawNodeLock, WhatIsNoDeviceNodeFailsClosedWithItsReason) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const std::string strFile = folder.Path("hidraw0");
    const std::string strFifo = folder.Path("fifo");
    ASSERT_EQ(::close(::open(strFile.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0644), 0);
    const struct {
        std::string strPath;
        std::string strReason;
    } cases[] = {
        {folder.Path("missing"),
         "cannot open " + folder.Path("missing") + ": No such file or directory"},
        {strFile, strFile + " is not a device node"},
        {strFifo, strFifo + " is not a device node"}, // and never waited for
        {folder.Path(""), folder.Path("") + " is not a device node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        std::unique_ptr<CDeviceLock> pLock;
        std::wstring strReason;
        EXPECT_EQ(LockHidrawNode(c.strPath, &pLock, &strReason), DEVICE_LOCK_UNAVAILABLE);
        EXPECT_EQ(pLock, nullptr);
        EXPECT_EQ(strReason, std::wstring(c.strReason.begin(), c.strReason.end()));
    }
}

TEST(HidrawNodeLock, ARecordWithoutANodeFailsClosed) {
    CHidrawDeviceLocks locks("");
    std::unique_ptr<CDeviceLock> pLock;
    std::wstring strReason;
    EXPECT_EQ(locks.Lock(DEVICE_LOCK_TARGET{"orvik2-dev-x", nullptr, 0}, &pLock, &strReason),
              DEVICE_LOCK_UNAVAILABLE);
    EXPECT_EQ(strReason, L"the update interface has no hidraw node");
    EXPECT_EQ(pLock, nullptr);
}
