#include "tests/linux/private_logind.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

extern char** environ;

namespace {

constexpr const char* LOGIND = "org.freedesktop.login1";
constexpr const char* LOGIND_PATH = "/org/freedesktop/login1";
constexpr const char* ADDRESS_VARIABLE = "DBUS_SYSTEM_BUS_ADDRESS";
// A loaded machine starts python slowly; a hang is cut off here.
constexpr int START_BOUND_MS = 30000;
constexpr std::uint64_t CALL_BOUND_USEC = 10000000;

using CLOCK = std::chrono::steady_clock;

int MsLeft(CLOCK::time_point deadline) {
    const auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CLOCK::now()).count();
    return nLeft > 0 ? static_cast<int>(nLeft) : 0;
}

// Runs args with strAddress as the system bus's address and stdout on
// nStdout (or /dev/null when -1), stderr kept or on /dev/null; the child's
// pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& strAddress, int nStdout,
            bool bKeepErrors) {
    std::vector<std::string> env;
    for (char** ppVar = environ; *ppVar != nullptr; ++ppVar) {
        if (std::string(*ppVar).rfind(std::string(ADDRESS_VARIABLE) + "=", 0) != 0) {
            env.emplace_back(*ppVar);
        }
    }
    if (!strAddress.empty()) {
        env.push_back(std::string(ADDRESS_VARIABLE) + "=" + strAddress);
    }
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (const std::string& str : args) {
        argv.push_back(const_cast<char*>(str.c_str()));
    }
    for (const std::string& str : env) {
        envp.push_back(const_cast<char*>(str.c_str()));
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int nNull = open("/dev/null", O_RDWR);
        dup2(nNull, STDIN_FILENO);
        dup2(nStdout >= 0 ? nStdout : nNull, STDOUT_FILENO);
        if (!bKeepErrors) {
            dup2(nNull, STDERR_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    int nStatus = 0;
    while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// The first line the child writes on nFd, within the bound.
std::string ReadLine(int nFd, int nBoundMs) {
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    std::string strLine;
    while (strLine.find('\n') == std::string::npos) {
        pollfd fd = {nFd, POLLIN, 0};
        const int nLeft = MsLeft(deadline);
        if (nLeft == 0 || poll(&fd, 1, nLeft) <= 0) {
            return std::string();
        }
        char szBuffer[256];
        const ssize_t nRead = read(nFd, szBuffer, sizeof szBuffer);
        if (nRead <= 0) {
            return std::string();
        }
        strLine.append(szBuffer, static_cast<std::size_t>(nRead));
    }
    return strLine.substr(0, strLine.find('\n'));
}

sd_bus* Connect(const std::string& strAddress) {
    sd_bus* pBus = nullptr;
    if (sd_bus_new(&pBus) < 0) {
        return nullptr;
    }
    if (sd_bus_set_address(pBus, strAddress.c_str()) < 0 || sd_bus_set_bus_client(pBus, 1) < 0 ||
        sd_bus_start(pBus) < 0) {
        sd_bus_unref(pBus);
        return nullptr;
    }
    return pBus;
}

// Reads a(...) of structures whose first four fields are strings, such as
// ListInhibitors' a(ssssuu).
std::vector<INHIBIT_ARGS> ReadInhibitors(sd_bus_message* pReply) {
    std::vector<INHIBIT_ARGS> list;
    if (sd_bus_message_enter_container(pReply, 'a', "(ssssuu)") < 0) {
        return list;
    }
    const char* psz[4] = {};
    std::uint32_t nUid = 0;
    std::uint32_t nPid = 0;
    while (sd_bus_message_read(pReply, "(ssssuu)", &psz[0], &psz[1], &psz[2], &psz[3], &nUid,
                               &nPid) > 0) {
        list.push_back({psz[0], psz[1], psz[2], psz[3]});
    }
    return list;
}

// The string arguments of each logged call to strMethod, from GetCalls'
// a(tsav).
std::vector<INHIBIT_ARGS> ReadCalls(sd_bus_message* pReply, const std::string& strMethod) {
    std::vector<INHIBIT_ARGS> calls;
    if (sd_bus_message_enter_container(pReply, 'a', "(tsav)") < 0) {
        return calls;
    }
    while (sd_bus_message_enter_container(pReply, 'r', "tsav") > 0) {
        std::uint64_t nTime = 0;
        const char* pszMethod = nullptr;
        INHIBIT_ARGS args;
        sd_bus_message_read(pReply, "ts", &nTime, &pszMethod);
        sd_bus_message_enter_container(pReply, 'a', "v");
        char chType = 0;
        const char* pszContents = nullptr;
        while (sd_bus_message_peek_type(pReply, &chType, &pszContents) > 0) {
            const char* pszArg = nullptr;
            if (std::string(pszContents) == "s") {
                sd_bus_message_read(pReply, "v", "s", &pszArg);
                args.emplace_back(pszArg);
            } else {
                sd_bus_message_skip(pReply, "v");
                args.emplace_back("(not a string)");
            }
        }
        sd_bus_message_exit_container(pReply);
        sd_bus_message_exit_container(pReply);
        if (pszMethod != nullptr && strMethod == pszMethod) {
            calls.push_back(args);
        }
    }
    return calls;
}

// Calls a method of the mock without arguments; its reply, or null.
sd_bus_message* CallMock(const std::string& strAddress, const char* pszInterface,
                         const char* pszMethod) {
    sd_bus* pBus = Connect(strAddress);
    if (pBus == nullptr) {
        return nullptr;
    }
    sd_bus_message* pCall = nullptr;
    sd_bus_message* pReply = nullptr;
    if (sd_bus_message_new_method_call(pBus, &pCall, LOGIND, LOGIND_PATH, pszInterface,
                                       pszMethod) >= 0) {
        sd_bus_call(pBus, pCall, CALL_BOUND_USEC, nullptr, &pReply);
    }
    sd_bus_message_unref(pCall);
    sd_bus_flush_close_unref(pBus);
    return pReply;
}

int OnOwnerChanged(sd_bus_message* pMessage, void* pUser, sd_bus_error* pError) {
    (void)pError;
    const char* pszName = nullptr;
    const char* pszOld = nullptr;
    const char* pszNew = nullptr;
    if (sd_bus_message_read(pMessage, "sss", &pszName, &pszOld, &pszNew) >= 0 &&
        std::string(pszName) == LOGIND && pszNew[0] != '\0') {
        *static_cast<bool*>(pUser) = true;
    }
    return 0;
}

} // namespace

CPrivateLogind::CPrivateLogind(bool bWithLogind) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        m_strWhy = "no pipe";
        return;
    }
    // Its complaints (an fd limit it may not raise) are no concern here.
    m_nDaemon = Spawn({ORVIK_DBUS_DAEMON, "--session", "--nofork", "--print-address=1"},
                      std::string(), out[1], false);
    close(out[1]);
    m_strAddress = ReadLine(out[0], START_BOUND_MS);
    close(out[0]);
    if (m_strAddress.empty()) {
        m_strWhy = "dbus-daemon gave no address";
        return;
    }
    if (!bWithLogind) {
        return;
    }
    m_nMock = Spawn({ORVIK_DBUSMOCK_PYTHON, "-m", "dbusmock", "--template", "logind"}, m_strAddress,
                    -1, true);
    if (!WaitForLogind(START_BOUND_MS)) {
        m_strWhy = "the logind mock did not come up on the bus";
    }
}

CPrivateLogind::~CPrivateLogind() {
    Stop(m_nMock);
    Stop(m_nDaemon);
}

bool CPrivateLogind::WaitForLogind(int nBoundMs) {
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    sd_bus* pBus = Connect(m_strAddress);
    if (pBus == nullptr) {
        return false;
    }
    // Watched before asking, so that no owner can come between the two.
    bool bOwned = false;
    sd_bus_match_signal(pBus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", OnOwnerChanged, &bOwned);
    int nHas = 0;
    sd_bus_message* pReply = nullptr;
    if (sd_bus_call_method(pBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &pReply, "s",
                           LOGIND) >= 0 &&
        sd_bus_message_read(pReply, "b", &nHas) >= 0 && nHas != 0) {
        bOwned = true;
    }
    sd_bus_message_unref(pReply);
    while (!bOwned && MsLeft(deadline) > 0) {
        if (sd_bus_process(pBus, nullptr) > 0) {
            continue;
        }
        sd_bus_wait(pBus, static_cast<std::uint64_t>(MsLeft(deadline)) * 1000u);
    }
    sd_bus_flush_close_unref(pBus);
    return bOwned;
}

std::vector<INHIBIT_ARGS> CPrivateLogind::InhibitCalls() {
    sd_bus_message* pReply = CallMock(m_strAddress, "org.freedesktop.DBus.Mock", "GetCalls");
    std::vector<INHIBIT_ARGS> calls;
    if (pReply != nullptr) {
        calls = ReadCalls(pReply, "Inhibit");
    }
    sd_bus_message_unref(pReply);
    return calls;
}

std::vector<INHIBIT_ARGS> CPrivateLogind::Inhibitors() {
    sd_bus_message* pReply =
        CallMock(m_strAddress, "org.freedesktop.login1.Manager", "ListInhibitors");
    std::vector<INHIBIT_ARGS> list;
    if (pReply != nullptr) {
        list = ReadInhibitors(pReply);
    }
    sd_bus_message_unref(pReply);
    return list;
}

bool CPrivateLogind::NoInhibitorWithin(int nBoundMs) {
    // The mock drops an inhibitor when it sees its pipe's other end close,
    // in its own time: asked again until then.
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    for (;;) {
        if (Inhibitors().empty()) {
            return true;
        }
        if (MsLeft(deadline) == 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CSystemBusAddress::CSystemBusAddress(const std::string& strAddress) {
    if (const char* pszBefore = std::getenv(ADDRESS_VARIABLE)) {
        m_bHadValue = true;
        m_strBefore = pszBefore;
    }
    setenv(ADDRESS_VARIABLE, strAddress.c_str(), 1);
}

CSystemBusAddress::~CSystemBusAddress() {
    if (m_bHadValue) {
        setenv(ADDRESS_VARIABLE, m_strBefore.c_str(), 1);
    } else {
        unsetenv(ADDRESS_VARIABLE);
    }
}
