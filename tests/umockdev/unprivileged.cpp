#include "tests/umockdev/unprivileged.h"

#include <pwd.h>
#include <unistd.h>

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
