#include "hosts/linux/posix_log_stream.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/linux/log_folder.h"

namespace {

// Says why, when asked, and gives no stream.
std::unique_ptr<CLogStream> Refused(std::string* pstrWhy, const char* pszWhy) {
    if (pstrWhy != nullptr) {
        *pstrWhy = pszWhy;
    }
    return nullptr;
}

std::unique_ptr<CLogStream> Refused(std::string* pstrWhy, int nError) {
    // flock's EWOULDBLOCK text ("Resource temporarily unavailable") would
    // not tell the user what is in the way.
    return Refused(pstrWhy,
                   nError == EWOULDBLOCK ? "held by another process" : std::strerror(nError));
}

} // namespace

std::unique_ptr<CLogStream> CPosixLogStream::Open(const std::string& strPath, std::string* pstrWhy,
                                                  LOG_LINE_ENDS nLineEnds) {
    if (strPath.empty()) {
        return Refused(pstrWhy, ENOENT);
    }
    CLogFolder folder;
    if (!folder.Take(strPath, ::geteuid() == 0, pstrWhy)) {
        return nullptr;
    }
    // Opened for reading too, a FIFO would be its own reader and take the
    // entries nobody reads; write-only, it does not open without a reader
    // (ENXIO). Non-blocking, neither the open nor a write waits for one.
    struct stat named {};
    const bool bFifo = folder.Stat(&named) && S_ISFIFO(named.st_mode);
    const int nFlags = bFifo ? O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK
                             : O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    const int nFd = folder.Open(nFlags);
    if (nFd < 0) {
        // O_NOFOLLOW's ELOOP ("Too many levels of symbolic links") would not
        // say what is in the way.
        if (errno == ELOOP && folder.IsRoots()) {
            return Refused(pstrWhy, "a symbolic link, which root does not follow");
        }
        return Refused(pstrWhy, errno);
    }
    // The name may have changed between the look and the open.
    struct stat opened {};
    if (::fstat(nFd, &opened) != 0 || S_ISFIFO(opened.st_mode) != bFifo) {
        ::close(nFd);
        return Refused(pstrWhy, EAGAIN);
    }
    // In a folder others may write to, a file of theirs is one they chose.
    if (folder.MustBeRoots() && opened.st_uid != 0) {
        ::close(nFd);
        return Refused(pstrWhy, "not root's file, in a folder others can write to");
    }
    int nLocked;
    do {
        nLocked = ::flock(nFd, LOCK_EX | LOCK_NB);
    } while (nLocked != 0 && errno == EINTR);
    if (nLocked != 0) {
        const int nError = errno;
        ::close(nFd);
        return Refused(pstrWhy, nError);
    }
    std::unique_ptr<CLogStream> pStream(
        new (std::nothrow) CPosixLogStream(nFd, S_ISREG(opened.st_mode), nLineEnds));
    if (!pStream) {
        ::close(nFd);
        return Refused(pstrWhy, ENOMEM);
    }
    return pStream;
}

CPosixLogStream::CPosixLogStream(int nFd, bool bRegularFile, LOG_LINE_ENDS nLineEnds)
    : m_nFd(nFd), m_bRegularFile(bRegularFile), m_nLineEnds(nLineEnds) {}

CPosixLogStream::~CPosixLogStream() {
    if (m_nFd >= 0) {
        Close();
    }
}

void CPosixLogStream::Write(const std::string& strText) {
    if (m_nFd < 0) {
        return;
    }
    for (char c : strText) {
        if (c == '\n' && m_nLineEnds == LOG_LINE_ENDS_CRLF) {
            m_strPending.push_back('\r');
        }
        m_strPending.push_back(c);
    }
}

void CPosixLogStream::Flush() {
    if (m_nFd >= 0) {
        WritePending();
    }
}

bool CPosixLogStream::Close() {
    if (m_nFd < 0) {
        return false;
    }
    WritePending();
    // close() releases the lock with the descriptor.
    if (::close(m_nFd) != 0 && errno != EINTR) {
        m_bError = true;
    }
    m_nFd = -1;
    return !m_bError;
}

bool CPosixLogStream::WritePending() {
    if (m_strPending.empty()) {
        return true;
    }
    std::string strText;
    strText.swap(m_strPending);
    if (m_bBroken) {
        m_bError = true;
        return false;
    }
    // The log is held and opened for appending, so its length now is where
    // this text begins.
    struct stat file {};
    const bool bCanCut = m_bRegularFile && ::fstat(m_nFd, &file) == 0;
    ssize_t nWritten;
    do {
        nWritten = ::write(m_nFd, strText.data(), strText.size());
    } while (nWritten < 0 && errno == EINTR);
    if (nWritten == static_cast<ssize_t>(strText.size())) {
        return true;
    }
    // A full disk takes part of the text, or none; a pipe nobody reads takes
    // none (EAGAIN). The text is lost either way; remember it so that Close
    // reports it, and take back any part of it so the next entry does not
    // continue a broken line.
    m_bError = true;
    const bool bCut = bCanCut && ::ftruncate(m_nFd, file.st_size) == 0;
    if (nWritten > 0 && !bCut) {
        m_bBroken = true;
    }
    return false;
}
