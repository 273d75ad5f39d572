// The built orvik-update program run as a process.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/child_process.h"

namespace {

// Runs orvik-update with stdout on a pipe that nobody reads any more.
TEST(OrvikUpdateProgram, OutlivesAClosedStdout) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    CChildProcess program;
    CHILD_SETUP setup;
    setup.input = CHILD_STREAM::Inherited();
    setup.output = CHILD_STREAM::Descriptor(fds[1]);
    setup.errors = CHILD_STREAM::Inherited();
    const bool bStarted = program.Start({ORVIK_UPDATE_PROGRAM, "/s"}, setup);
    close(fds[1]);
    ASSERT_TRUE(bStarted) << program.Errors();
    ASSERT_TRUE(program.Wait(60000)) << "still running after 60 s";
    ASSERT_EQ(program.EndSignal(), 0) << "killed by signal " << program.EndSignal();
    EXPECT_EQ(program.ExitStatus(), 1); // no device here
}

} // namespace
