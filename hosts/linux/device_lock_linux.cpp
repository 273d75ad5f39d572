#include "hosts/linux/device_lock_linux.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/linux/hid_host_hidapi.h"
#include "platform/utf8_text.h"

namespace {

// The holder of a node's flock, and of the 1.1.0 lock file beside it when
// that could be had. Closing the node lets its lock go.
class CHidrawLock : public CDeviceLock {
public:
    explicit CHidrawLock(int nFd) : m_nFd(nFd) {}
    ~CHidrawLock() override {
        m_pOldLock.reset();
        ::close(m_nFd);
    }
    CHidrawLock(const CHidrawLock&) = delete;
    CHidrawLock& operator=(const CHidrawLock&) = delete;

    std::unique_ptr<CDeviceLock> m_pOldLock;

private:
    int m_nFd;
};

// "what PATH: the system's text" for errno nError; safe on any thread.
std::wstring FailureText(const char* pszWhat, const std::string& strPath, int nError) {
    char szText[256] = {};
    const char* pszError = ::strerror_r(nError, szText, sizeof szText);
    return WideFromUtf8(std::string(pszWhat) + " " + strPath + ": " + pszError);
}

int LockNode(const std::string& strPath, std::unique_ptr<CHidrawLock>* ppLock,
             std::wstring* pstrReason) {
    // Only a device node is locked: anything else in its place is refused
    // before it is opened (a FIFO would not even be waited on).
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0) {
        *pstrReason = FailureText("cannot open", strPath, errno);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    if (!S_ISCHR(info.st_mode)) {
        *pstrReason = WideFromUtf8(strPath + " is not a device node");
        return DEVICE_LOCK_UNAVAILABLE;
    }
    // Read-only is all flock needs; never a controlling terminal, never a
    // wait.
    const int nFd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (nFd < 0) {
        *pstrReason = FailureText("cannot open", strPath, errno);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    // Each open is its own holder: a second connection in this process finds
    // the node locked as another process's would.
    if (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        const int nError = errno;
        ::close(nFd);
        if (nError == EWOULDBLOCK) {
            return DEVICE_LOCK_BUSY;
        }
        *pstrReason = FailureText("cannot lock", strPath, nError);
        return DEVICE_LOCK_UNAVAILABLE;
    }
    auto* pLock = new (std::nothrow) CHidrawLock(nFd);
    if (pLock == nullptr) {
        ::close(nFd);
        *pstrReason = L"out of memory";
        return DEVICE_LOCK_UNAVAILABLE;
    }
    ppLock->reset(pLock);
    return DEVICE_LOCK_HELD;
}

} // namespace

int LockHidrawNode(const std::string& strPath, std::unique_ptr<CDeviceLock>* ppLock,
                   std::wstring* pstrReason) {
    std::unique_ptr<CHidrawLock> pLock;
    const int nResult = LockNode(strPath, &pLock, pstrReason);
    *ppLock = std::move(pLock);
    return nResult;
}

CHidrawDeviceLocks::CHidrawDeviceLocks(std::string strOldFolder)
    : m_strOldFolder(std::move(strOldFolder)) {}

int CHidrawDeviceLocks::Lock(const DEVICE_LOCK_TARGET& target, std::unique_ptr<CDeviceLock>* ppLock,
                             std::wstring* pstrReason) {
    const char* pszPath = HidapiDetailPath(target.pDetail, target.nDetailSize);
    if (pszPath == nullptr || *pszPath == 0) {
        *pstrReason = L"the update interface has no hidraw node";
        return DEVICE_LOCK_UNAVAILABLE;
    }
    std::unique_ptr<CHidrawLock> pNodeLock;
    const int nResult = LockNode(pszPath, &pNodeLock, pstrReason);
    if (nResult != DEVICE_LOCK_HELD) {
        return nResult;
    }
    if (!m_strOldFolder.empty()) {
        // Whatever it finds, the node decides.
        TakeLockFile(m_strOldFolder, target.strName, &pNodeLock->m_pOldLock);
    }
    *ppLock = std::move(pNodeLock);
    return DEVICE_LOCK_HELD;
}
