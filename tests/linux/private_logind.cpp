#include "tests/linux/private_logind.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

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

// Runs args with strAddress as the system bus's address (none when empty),
// stdin and stdout on /dev/null unless captured, stderr kept or dropped.
bool Spawn(CChildProcess& child, const std::vector<std::string>& args,
           const std::string& strAddress, bool bCaptureOutput, bool bKeepErrors) {
    CHILD_SETUP setup;
    setup.environment = {strAddress.empty() ? std::string(ADDRESS_VARIABLE)
                                            : std::string(ADDRESS_VARIABLE) + "=" + strAddress};
    setup.output = bCaptureOutput ? CHILD_STREAM::Captured() : CHILD_STREAM::Null();
    setup.errors = bKeepErrors ? CHILD_STREAM::Inherited() : CHILD_STREAM::Null();
    return child.Start(args, setup);
}

// Asks it to end, and makes it end when it does not within the bound.
void Stop(CChildProcess& child) {
    child.Signal(SIGTERM);
    if (!child.Wait(START_BOUND_MS)) {
        child.Kill();
    }
}

// The first line the child writes on its stdout, within the bound.
std::string ReadLine(CChildProcess& child, int nBoundMs) {
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(nBoundMs);
    while (child.Output().find('\n') == std::string::npos) {
        if (!child.WaitForOutput(child.Output().size(), MsLeft(deadline))) {
            return std::string();
        }
    }
    return child.Output().substr(0, child.Output().find('\n'));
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
    // Its complaints (an fd limit it may not raise) are no concern here.
    if (Spawn(m_daemon, {ORVIK_DBUS_DAEMON, "--session", "--nofork", "--print-address=1"},
              std::string(), true, false)) {
        m_strAddress = ReadLine(m_daemon, START_BOUND_MS);
    }
    if (m_strAddress.empty()) {
        m_strWhy = "dbus-daemon gave no address";
        return;
    }
    if (!bWithLogind) {
        return;
    }
    if (!Spawn(m_mock, {ORVIK_DBUSMOCK_PYTHON, "-m", "dbusmock", "--template", "logind"},
               m_strAddress, false, true) ||
        !WaitForLogind(START_BOUND_MS)) {
        m_strWhy = "the logind mock did not come up on the bus";
    }
}

CPrivateLogind::~CPrivateLogind() {
    Stop(m_mock);
    Stop(m_daemon);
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
