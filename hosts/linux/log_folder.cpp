#include "hosts/linux/log_folder.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

int OpenAt(int nAt, const std::string& strName, int nFlags) {
    int nFd;
    do {
        nFd = ::openat(nAt, strName.c_str(), nFlags, 0666);
    } while (nFd < 0 && errno == EINTR);
    return nFd;
}

} // namespace

CLogFolder::~CLogFolder() {
    if (m_nFolder >= 0) {
        ::close(m_nFolder);
    }
}

bool CLogFolder::Take(const std::string& strPath, bool bRoot, std::string* pstrWhy) {
    if (!bRoot) {
        m_strName = strPath;
        return true;
    }
    const std::size_t nSlash = strPath.rfind('/');
    const std::string strFolder = nSlash == std::string::npos
                                      ? std::string(".")
                                      : strPath.substr(0, nSlash == 0 ? 1 : nSlash);
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    // "dir/": the folder itself, which no log can be.
    m_strName = strName.empty() ? std::string(".") : strName;
    do {
        m_nFolder = ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (m_nFolder < 0 && errno == EINTR);
    struct stat folder {};
    if (m_nFolder < 0 || ::fstat(m_nFolder, &folder) != 0) {
        // What the open of the log would have said: no such folder, no access.
        if (pstrWhy != nullptr) {
            *pstrWhy = std::strerror(errno);
        }
        return false;
    }
    m_bSticky = (folder.st_mode & S_ISVTX) != 0;
    if ((folder.st_mode & S_IWOTH) != 0 && !m_bSticky) {
        if (pstrWhy != nullptr) {
            *pstrWhy = "the folder is writable by every user and not sticky";
        }
        return false;
    }
    return true;
}

bool CLogFolder::Stat(struct stat* pStat) const {
    const int nAt = m_nFolder >= 0 ? m_nFolder : AT_FDCWD;
    return ::fstatat(nAt, m_strName.c_str(), pStat, m_nFolder >= 0 ? AT_SYMLINK_NOFOLLOW : 0) == 0;
}

int CLogFolder::Open(int nFlags) const {
    if (m_nFolder < 0) {
        return OpenAt(AT_FDCWD, m_strName, nFlags);
    }
    nFlags |= O_NOFOLLOW;
    if (!m_bSticky || (nFlags & O_CREAT) == 0) {
        return OpenAt(m_nFolder, m_strName, nFlags);
    }
    // A file there is opened as it is (and then must be root's); an absent
    // one is created by this open alone, never by one slipped in between.
    for (int nTry = 0; nTry < 3; ++nTry) {
        int nFd = OpenAt(m_nFolder, m_strName, nFlags & ~O_CREAT);
        if (nFd >= 0 || errno != ENOENT) {
            return nFd;
        }
        nFd = OpenAt(m_nFolder, m_strName, nFlags | O_EXCL);
        if (nFd >= 0 || errno != EEXIST) {
            return nFd;
        }
    }
    return -1;
}
