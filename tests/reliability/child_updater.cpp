#include "tests/reliability/child_updater.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/reliability/reliability_fixture.h"

bool WaitForFile(const std::filesystem::path& path,
                 const std::function<bool(const std::string&)>& fnDone) {
    const int nNotify = ::inotify_init1(IN_CLOEXEC);
    if (nNotify < 0) {
        return false;
    }
    std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    ::inotify_add_watch(nNotify, folder.c_str(), IN_MODIFY | IN_CREATE | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool bDone = false;
    while (!(bDone = fnDone(CReliabilityTest::ReadFile(path))) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd wait{nNotify, POLLIN, 0};
        if (::poll(&wait, 1, 1000) > 0) {
            char byEvents[4096];
            (void)!::read(nNotify, byEvents, sizeof(byEvents));
        }
    }
    ::close(nNotify);
    return bDone;
}

CChildUpdater::~CChildUpdater() {
    Kill();
    CloseConsole();
}

bool CChildUpdater::Start(const std::string& strProgram, const std::vector<std::string>& args,
                          const START& start) {
    int fds[2] = {-1, -1};
    if (start.nClosedFd != STDOUT_FILENO) {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        m_nRead = fds[0];
    }
    if (start.nConsoleRoom >= 0 && fds[1] >= 0) {
        // One page: the fill takes all of it but the room.
        const int nSize = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
        if (nSize < start.nConsoleRoom) {
            ::close(fds[1]);
            return false;
        }
        const std::string strFill(static_cast<std::size_t>(nSize - start.nConsoleRoom), '#');
        if (::write(fds[1], strFill.data(), strFill.size()) !=
            static_cast<ssize_t>(strFill.size())) {
            ::close(fds[1]);
            return false;
        }
    }
    std::vector<std::string> command{strProgram};
    command.insert(command.end(), args.begin(), args.end());
    CHILD_SETUP setup;
    CHILD_STREAM* const streams[3] = {&setup.input, &setup.output, &setup.errors};
    for (int nFd = 0; nFd < 3; ++nFd) {
        *streams[nFd] = nFd == start.nClosedFd ? CHILD_STREAM::Closed()
                        : nFd == STDOUT_FILENO ? CHILD_STREAM::Descriptor(fds[1])
                                               : CHILD_STREAM::Inherited();
    }
    const bool bStarted = m_child.Start(command, setup);
    if (fds[1] >= 0) {
        ::close(fds[1]);
    }
    return bStarted;
}

std::string CChildUpdater::Console() {
    if (m_nRead >= 0) {
        ::fcntl(m_nRead, F_SETFL, ::fcntl(m_nRead, F_GETFL) | O_NONBLOCK);
        char byBuffer[4096];
        ssize_t nRead;
        while ((nRead = ::read(m_nRead, byBuffer, sizeof(byBuffer))) > 0) {
            m_strConsole.append(byBuffer, static_cast<std::size_t>(nRead));
        }
    }
    return m_strConsole.substr(std::min(m_strConsole.find_first_not_of('#'), m_strConsole.size()));
}

void CChildUpdater::CloseConsole() {
    if (m_nRead >= 0) {
        ::close(m_nRead);
        m_nRead = -1;
    }
}

bool CChildUpdater::Kill() {
    const bool bRunning = !m_child.HasEnded();
    m_child.Kill();
    return bRunning && m_child.EndSignal() == SIGKILL;
}

bool CChildUpdater::Wait(int nSeconds, int* pnStatus) {
    if (!m_child.Wait(nSeconds * 1000)) {
        Kill();
        return false;
    }
    *pnStatus = m_child.EndSignal() != 0 ? 128 + m_child.EndSignal() : m_child.ExitStatus();
    return true;
}
