#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace {

using CLOCK = std::chrono::steady_clock;

int MsLeft(CLOCK::time_point deadline) {
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CLOCK::now()).count();
    return nLeft <= 0 ? 0 : static_cast<int>(nLeft);
}

// Appends what nFd holds now; closes it at its end or on an error.
void Drain(int& nFd, std::string& strInto) {
    char szBuffer[4096];
    ssize_t nRead;
    while ((nRead = read(nFd, szBuffer, sizeof szBuffer)) > 0) {
        strInto.append(szBuffer, static_cast<std::size_t>(nRead));
    }
    if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(nFd);
        nFd = -1;
    }
}

void CloseIfOpen(int& nFd) {
    if (nFd >= 0) {
        close(nFd);
        nFd = -1;
    }
}

// This process's environment with the changes made.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    const auto NameOf = [](const std::string& str) { return str.substr(0, str.find('=')); };
    for (char** ppVar = environ; *ppVar != nullptr; ++ppVar) {
        const std::string strVar = *ppVar;
        bool bChanged = false;
        for (const std::string& strChange : changes) {
            bChanged = bChanged || NameOf(strChange) == NameOf(strVar);
        }
        if (!bChanged) {
            env.push_back(strVar);
        }
    }
    for (const std::string& strChange : changes) {
        if (strChange.find('=') != std::string::npos) {
            env.push_back(strChange);
        }
    }
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& str : strings) {
        pointers.push_back(str.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The file action that gives the child nTarget as stream says; a captured
// stream's pipe is made here, its read end left in *pnRead.
int AddStream(posix_spawn_file_actions_t& actions, int nTarget, const CHILD_STREAM& stream,
              int* pnRead, std::vector<int>& childEnds) {
    switch (stream.nKind) {
    case CHILD_STREAM::CAPTURED: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return errno;
        }
        *pnRead = fds[0];
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        childEnds.push_back(fds[1]);
        return posix_spawn_file_actions_adddup2(&actions, fds[1], nTarget);
    }
    case CHILD_STREAM::NUL:
        return posix_spawn_file_actions_addopen(&actions, nTarget, "/dev/null",
                                                nTarget == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case CHILD_STREAM::FILE:
        return posix_spawn_file_actions_addopen(&actions, nTarget, stream.strPath.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC, 0600);
    case CHILD_STREAM::DESCRIPTOR:
        return posix_spawn_file_actions_adddup2(&actions, stream.nFd, nTarget);
    case CHILD_STREAM::INHERITED:
        return 0;
    case CHILD_STREAM::CLOSED:
        return posix_spawn_file_actions_addclose(&actions, nTarget);
    }
    return EINVAL;
}

} // namespace

CChildProcess::~CChildProcess() {
    if (m_nPid > 0 && !m_bEnded) {
        Kill();
    }
    CloseIfOpen(m_nOutput);
    CloseIfOpen(m_nErrors);
}

bool CChildProcess::Start(const std::vector<std::string>& args, const CHILD_SETUP& setup) {
    if (args.empty() || m_nPid > 0) {
        m_strErrors = args.empty() ? "nothing to run" : "started already";
        return false;
    }
    // Everything the child needs is made before it starts.
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = Environment(setup.environment);
    std::vector<char*> argv = Pointers(argStrings);
    std::vector<char*> envp = Pointers(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int nError = posix_spawn_file_actions_init(&actions);
    if (nError != 0) {
        m_strErrors = std::string("cannot run ") + args[0] + ": " + std::strerror(nError);
        return false;
    }
    posix_spawnattr_init(&attributes);
    std::vector<int> childEnds;
    const int nTargets[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    const CHILD_STREAM* const streams[3] = {&setup.input, &setup.output, &setup.errors};
    int nUnused = -1;
    int* const readEnds[3] = {&nUnused, &m_nOutput, &m_nErrors};
    for (int i = 0; i < 3 && nError == 0; ++i) {
        nError = AddStream(actions, nTargets[i], *streams[i], readEnds[i], childEnds);
    }
    CloseIfOpen(nUnused);
    if (nError == 0 && !setup.strFolder.empty()) {
        nError = posix_spawn_file_actions_addchdir_np(&actions, setup.strFolder.c_str());
    }

    sigset_t defaults;
    sigemptyset(&defaults);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        if (nSignal != SIGHUP || !setup.bIgnoreHangup) {
            sigaddset(&defaults, nSignal);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    short nFlags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (setup.bOwnProcessGroup) {
        nFlags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, nFlags);

    if (nError == 0) {
        // A spawned child keeps the signals its parent ignores, and no
        // attribute can make it ignore one: SIGHUP is ignored here for the
        // moment of the spawn.
        struct sigaction previous {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (setup.bIgnoreHangup) {
            sigaction(SIGHUP, &ignore, &previous);
        }
        nError = posix_spawn(&m_nPid, argv[0], &actions, &attributes, argv.data(), envp.data());
        if (setup.bIgnoreHangup) {
            sigaction(SIGHUP, &previous, nullptr);
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (int nEnd : childEnds) {
        close(nEnd);
    }
    if (nError != 0) {
        m_nPid = -1;
        CloseIfOpen(m_nOutput);
        CloseIfOpen(m_nErrors);
        m_strErrors = std::string("cannot run ") + args[0] + ": " + std::strerror(nError);
        return false;
    }
    m_bOwnGroup = setup.bOwnProcessGroup;
    m_bEnded = false;
    return true;
}

void CChildProcess::Signal(int nSignal) {
    if (m_nPid > 0 && !m_bEnded) {
        kill(m_nPid, nSignal);
    }
}

void CChildProcess::Reap(int nWaitStatus) {
    m_bEnded = true;
    m_nWaitStatus = nWaitStatus;
}

bool CChildProcess::HasEnded() {
    if (m_nPid <= 0 || m_bEnded) {
        return true;
    }
    int nStatus = 0;
    pid_t nEnded;
    while ((nEnded = waitpid(m_nPid, &nStatus, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (nEnded == m_nPid) {
        Reap(nStatus);
    }
    return m_bEnded;
}

bool CChildProcess::Wait(int nBoundMs) {
    if (HasEnded()) {
        return true;
    }
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    // A descriptor that becomes readable when the child ends: no sleep.
    const int nPidFd = static_cast<int>(syscall(SYS_pidfd_open, m_nPid, 0));
    while (!HasEnded()) {
        const int nLeft = MsLeft(deadline);
        if (nLeft == 0) {
            break;
        }
        if (nPidFd >= 0) {
            pollfd ended{nPidFd, POLLIN, 0};
            poll(&ended, 1, nLeft);
        } else {
            poll(nullptr, 0, nLeft < 5 ? nLeft : 5);
        }
    }
    if (nPidFd >= 0) {
        close(nPidFd);
    }
    return m_bEnded;
}

void CChildProcess::Kill() {
    if (m_nPid <= 0 || m_bEnded) {
        return;
    }
    kill(m_bOwnGroup ? -m_nPid : m_nPid, SIGKILL);
    int nStatus = 0;
    while (waitpid(m_nPid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    Reap(nStatus);
}

void CChildProcess::ReadAvailable() {
    if (m_nOutput >= 0) {
        Drain(m_nOutput, m_strOutput);
    }
    if (m_nErrors >= 0) {
        Drain(m_nErrors, m_strErrors);
    }
}

bool CChildProcess::WaitForOutput(std::size_t nLength, int nBoundMs) {
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    ReadAvailable();
    while (m_strOutput.size() <= nLength && m_nOutput >= 0) {
        const int nLeft = MsLeft(deadline);
        pollfd ready{m_nOutput, POLLIN, 0};
        if (nLeft == 0 || poll(&ready, 1, nLeft) == 0) {
            break;
        }
        ReadAvailable();
    }
    return m_strOutput.size() > nLength;
}

bool CChildProcess::ReadUntilClosed(int nBoundMs) {
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    ReadAvailable();
    while (m_nOutput >= 0 || m_nErrors >= 0) {
        const int nLeft = MsLeft(deadline);
        if (nLeft == 0) {
            return false;
        }
        pollfd fds[2] = {{m_nOutput, POLLIN, 0}, {m_nErrors, POLLIN, 0}};
        if (poll(fds, 2, nLeft) < 0 && errno != EINTR) {
            return false;
        }
        ReadAvailable();
    }
    return true;
}

int CChildProcess::ExitStatus() const {
    return m_bEnded && WIFEXITED(m_nWaitStatus) ? WEXITSTATUS(m_nWaitStatus) : -1;
}

int CChildProcess::EndSignal() const {
    return m_bEnded && WIFSIGNALED(m_nWaitStatus) ? WTERMSIG(m_nWaitStatus) : 0;
}

CHILD_RESULT RunChild(const std::vector<std::string>& args, const std::string& strFolder,
                      int nTimeoutMs) {
    CHILD_RESULT result;
    CChildProcess child;
    CHILD_SETUP setup;
    setup.strFolder = strFolder;
    if (!child.Start(args, setup)) {
        result.strErrors = child.Errors();
        return result;
    }
    result.bTimedOut = !child.ReadUntilClosed(nTimeoutMs);
    if (result.bTimedOut) {
        child.Kill();
    } else if (!child.Wait(nTimeoutMs)) {
        // Its streams are closed but it goes on.
        result.bTimedOut = true;
        child.Kill();
    }
    result.strOutput = child.Output();
    result.strErrors = child.Errors();
    result.nStatus = result.bTimedOut ? -1 : child.ExitStatus();
    return result;
}
