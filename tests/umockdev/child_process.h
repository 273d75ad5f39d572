// Runs a program as a child of the test host, which serves the testbed the
// child inherits, and waits for it within a bound.
#pragma once

#include <string>
#include <vector>

struct CHILD_RESULT {
    std::string strOutput; // stdout
    std::string strErrors; // stderr
    int nStatus = -1;      // exit status; -1 when it did not exit by itself
    bool bTimedOut = false;
};

// Runs args[0] with args (no shell) in the folder strFolder, stdin empty. A
// child still running after nTimeoutMs is killed. A program that cannot be
// started leaves nStatus -1 and strErrors saying why.
CHILD_RESULT RunChild(const std::vector<std::string>& args, const std::string& strFolder,
                      int nTimeoutMs);

// The prefix that runs a program as an unprivileged user when this process
// is root (setpriv to nobody), nothing when it is not root already. Empty
// with bAvailable false when neither can be had; strWhy says why.
struct UNPRIVILEGED_PREFIX {
    bool bAvailable = false;
    std::vector<std::string> prefix;
    std::string strWhy;
};
UNPRIVILEGED_PREFIX UnprivilegedPrefix();
