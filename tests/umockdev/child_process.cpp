#include "tests/umockdev/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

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

    const pid_t pid = fork();
    if (pid == 0) {
        const int nNull = open("/dev/null", O_RDONLY);
        dup2(nNull, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (chdir(strFolder.c_str()) != 0) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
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
