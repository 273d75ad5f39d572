#include "bench/child_process.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

double MsBetween(std::chrono::steady_clock::time_point start,
                 std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double TimevalMs(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1000.0 + static_cast<double>(tv.tv_usec) / 1000.0;
}

} // namespace

bool RunChild(const std::vector<std::string>& args, CHILD_RUN* pRun, std::string* pstrError) {
    if (args.empty()) {
        *pstrError = "no program";
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& str : args) {
        argv.push_back(const_cast<char*>(str.c_str()));
    }
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) {
        *pstrError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    CHILD_RUN run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        *pstrError = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);

    // A blocking read: the parent takes no CPU while the child runs.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (run.dFirstLineMs < 0 && std::memchr(buffer, '\n', static_cast<std::size_t>(n))) {
            run.dFirstLineMs = MsBetween(start, std::chrono::steady_clock::now());
        }
        run.strStdout.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);

    int nStatus = 0;
    rusage usage{};
    pid_t nReaped;
    do {
        nReaped = wait4(pid, &nStatus, 0, &usage);
    } while (nReaped < 0 && errno == EINTR);
    const auto end = std::chrono::steady_clock::now();
    if (nReaped != pid) {
        *pstrError = std::string("wait4: ") + std::strerror(errno);
        return false;
    }
    run.dWallMs = MsBetween(start, end);
    run.nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    run.dUserMs = TimevalMs(usage.ru_utime);
    run.dSystemMs = TimevalMs(usage.ru_stime);
    run.nMaxRssKb = usage.ru_maxrss;
    *pRun = run;
    return true;
}
