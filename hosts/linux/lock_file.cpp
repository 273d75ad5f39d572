#include "hosts/linux/lock_file.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CLockFile : public CDeviceLock {
public:
    explicit CLockFile(int nFd) : m_nFd(nFd) {}
    // Closing the file lets the lock go.
    ~CLockFile() override { ::close(m_nFd); }
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;

private:
    int m_nFd;
};

// Opens the lock file, read-only (enough for flock). An existing file is
// opened without O_CREAT: in a sticky folder the kernel may refuse O_CREAT
// on another user's file (fs.protected_regular) even when it exists. Never
// follows a link, and never waits for a FIFO put in the file's place.
int OpenLockFile(const std::string& strPath) {
    constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
        int nFd = ::open(strPath.c_str(), OPEN_FLAGS);
        if (nFd >= 0 || errno != ENOENT) {
            return nFd;
        }
        nFd = ::open(strPath.c_str(), OPEN_FLAGS | O_CREAT | O_EXCL, 0644);
        if (nFd >= 0) {
            // The umask must not keep other users from opening it.
            ::fchmod(nFd, 0644);
            return nFd;
        }
        if (errno != EEXIST) {
            return -1;
        }
        // Another updater created it just now: open that one.
    }
    return -1;
}

} // namespace

int TakeLockFile(const std::string& strFolder, const std::string& strName,
                 std::unique_ptr<CDeviceLock>* ppLock) {
    const int nFd = OpenLockFile(strFolder + "/" + strName + ".lock");
    if (nFd < 0) {
        return DEVICE_LOCK_UNAVAILABLE;
    }
    struct stat info {};
    if (::fstat(nFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(nFd);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    // Each open is its own lock holder, so a second open in this process
    // finds the file locked like another process's would.
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        const int nError = errno;
        ::close(nFd);
        return nError == EWOULDBLOCK ? DEVICE_LOCK_BUSY : DEVICE_LOCK_UNAVAILABLE;
    }
    auto* pLock = new (std::nothrow) CLockFile(nFd);
    if (pLock == nullptr) {
        ::close(nFd);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    ppLock->reset(pLock);
    return DEVICE_LOCK_HELD;
}
