#include "hosts/linux/posix_log_stream.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// Pending text is written out once it reaches this size, as a stdio stream would.
constexpr std::size_t LOG_BUFFER_SIZE = 4096;
} // namespace

std::unique_ptr<CLogStream> CPosixLogStream::Open(const std::string& strPath) {
    if (strPath.empty()) {
        return nullptr;
    }
    int nFd;
    do {
        nFd = ::open(strPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (nFd < 0 && errno == EINTR);
    if (nFd < 0) {
        return nullptr;
    }
    int nLocked;
    do {
        nLocked = ::flock(nFd, LOCK_EX | LOCK_NB);
    } while (nLocked != 0 && errno == EINTR);
    if (nLocked != 0) {
        ::close(nFd);
        return nullptr;
    }
    std::unique_ptr<CLogStream> pStream(new (std::nothrow) CPosixLogStream(nFd));
    if (!pStream) {
        ::close(nFd);
    }
    return pStream;
}

CPosixLogStream::CPosixLogStream(int nFd) : m_nFd(nFd) {}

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
        if (c == '\n') {
            m_strPending.push_back('\r');
        }
        m_strPending.push_back(c);
    }
    if (m_strPending.size() >= LOG_BUFFER_SIZE) {
        WritePending();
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
    std::size_t nDone = 0;
    while (nDone < m_strPending.size()) {
        const ssize_t nWritten =
            ::write(m_nFd, m_strPending.data() + nDone, m_strPending.size() - nDone);
        if (nWritten < 0 && errno == EINTR) {
            continue;
        }
        if (nWritten <= 0) {
            // The text is lost either way; remember it so that Close reports it.
            m_bError = true;
            m_strPending.clear();
            return false;
        }
        nDone += static_cast<std::size_t>(nWritten);
    }
    m_strPending.clear();
    return true;
}
