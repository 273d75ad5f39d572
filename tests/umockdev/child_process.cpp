#include "tests/umockdev/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

void Drain(int& fd, std::string& strInto) {
    char szBuffer[4096];
    const ssize_t nRead = read(fd, szBuffer, sizeof szBuffer);
    if (nRead > 0) {
        strInto.append(szBuffer, static_cast<std::size_t>(nRead));
    } else if (nRead == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

} // namespace

CHILD_RESULT RunChild(const std::vector<std::string>& args, const std::string& strFolder,
                      int nTimeoutMs) {
    CHILD_RESULT result;
    int out[2];
    int err[2];
    if (args.empty() || pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& str : args) {
        argv.push_back(const_cast<char*>(str.c_str()));
    }
    argv.push_back(nullptr);

    // Spawned, not forked: between a fork and its exec the child would call
    // the testbed preload's open and chdir, whose lock another thread of
    // this process (the testbed's own) may hold at the fork, and so never
    // reach its exec. posix_spawn's child runs none of the preload's code.
    posix_spawn_file_actions_t actions;
    pid_t pid = -1;
    int nSpawn = posix_spawn_file_actions_init(&actions);
    if (nSpawn == 0) {
        if ((nSpawn = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                                       O_RDONLY, 0)) == 0 &&
            (nSpawn = posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO)) == 0 &&
            (nSpawn = posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO)) == 0 &&
            (nSpawn = posix_spawn_file_actions_addchdir_np(&actions, strFolder.c_str())) == 0) {
            nSpawn = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    close(out[1]);
    close(err[1]);
    if (nSpawn != 0) {
        result.strErrors = "cannot run " + args[0] + ": " + std::strerror(nSpawn);
        close(out[0]);
        close(err[0]);
        return result;
    }

    // Until both pipes close, or the bound passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    int fdOut = out[0];
    int fdErr = err[0];
    while (fdOut >= 0 || fdErr >= 0) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
        if (nLeft <= 0) {
            result.bTimedOut = true;
            break;
        }
        pollfd fds[2] = {{fdOut, POLLIN, 0}, {fdErr, POLLIN, 0}};
        if (poll(fds, 2, static_cast<int>(nLeft)) < 0 && errno != EINTR) {
            break;
        }
        if (fdOut >= 0 && fds[0].revents != 0) {
            Drain(fdOut, result.strOutput);
        }
        if (fdErr >= 0 && fds[1].revents != 0) {
            Drain(fdErr, result.strErrors);
        }
    }
    if (result.bTimedOut) {
        kill(pid, SIGKILL);
    }
    if (fdOut >= 0) {
        close(fdOut);
    }
    if (fdErr >= 0) {
        close(fdErr);
    }
    int nWait = 0;
    while (waitpid(pid, &nWait, 0) < 0 && errno == EINTR) {
    }
    if (!result.bTimedOut && WIFEXITED(nWait)) {
        result.nStatus = WEXITSTATUS(nWait);
    }
    return result;
}

UNPRIVILEGED_PREFIX UnprivilegedPrefix() {
    UNPRIVILEGED_PREFIX result;
    if (geteuid() != 0) {
        result.bAvailable = true;
        return result;
    }
    const passwd* pNobody = getpwnam("nobody");
    if (pNobody == nullptr) {
        result.strWhy = "this machine has no user nobody";
        return result;
    }
    for (const char* pszSetpriv : {"/usr/bin/setpriv", "/bin/setpriv"}) {
        if (access(pszSetpriv, X_OK) == 0) {
            result.bAvailable = true;
            result.prefix = {pszSetpriv, "--reuid=" + std::to_string(pNobody->pw_uid),
                             "--regid=" + std::to_string(pNobody->pw_gid), "--clear-groups", "--"};
            return result;
        }
    }
    result.strWhy = "running as root and setpriv (util-linux) is not installed";
    return result;
}
