// Runs a program as a child process and measures it from the outside:
// wall time, the time of its first line on standard output, and the CPU
// time and peak memory the kernel accounted to it.
#pragma once

#include <string>
#include <vector>

struct CHILD_RUN {
    int nExitStatus = -1;     // -1 when it did not exit normally
    double dWallMs = 0;       // fork to reaped
    double dFirstLineMs = -1; // fork to the first "\n" read from its stdout
    double dUserMs = 0;       // CPU time of the child (rusage)
    double dSystemMs = 0;
    long nMaxRssKb = 0; // peak resident set size
    std::string strStdout;
};

// argv[0] is the program's path. Standard error is passed through.
// False (with pstrError) when the child cannot be started.
bool RunChild(const std::vector<std::string>& args, CHILD_RUN* pRun, std::string* pstrError);
