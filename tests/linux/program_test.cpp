// The built orvik-update program run as a process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs orvik-update with stdout on a pipe that nobody reads any more.
TEST(OrvikUpdateProgram, OutlivesAClosedStdout) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        execl(ORVIK_UPDATE_PROGRAM, ORVIK_UPDATE_PROGRAM, "/s", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_FALSE(WIFSIGNALED(nStatus)) << "killed by signal " << WTERMSIG(nStatus);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 1); // no device here
}

} // namespace
