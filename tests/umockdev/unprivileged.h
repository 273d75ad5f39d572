// The prefix that runs a program as an unprivileged user when this process
// is root (setpriv to nobody), nothing when it is not root already. Empty
// with bAvailable false when neither can be had; strWhy says why.
#pragma once

#include <string>
#include <vector>

struct UNPRIVILEGED_PREFIX {
    bool bAvailable = false;
    std::vector<std::string> prefix;
    std::string strWhy;
};
UNPRIVILEGED_PREFIX UnprivilegedPrefix();
