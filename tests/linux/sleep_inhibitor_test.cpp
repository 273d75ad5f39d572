// logind's block inhibitor during a transfer, against python3-dbusmock's
// logind template on a private bus. The Linux runtime is called directly
// where the moment of each request matters (threads, the last release);
// orvik-update-sim, which runs that same runtime on its simulated devices,
// shows when a whole run asks for it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hosts/linux/posix_runtime.h"
#include "temp_folder.h"
#include "tests/linux/private_logind.h"
#include "tests/support/child_process.h"

namespace {

const INHIBIT_ARGS TRANSFER_INHIBITOR = {"shutdown:sleep:idle:handle-lid-switch", "orvik-update",
                                         "Firmware update in progress", "block"};
constexpr int MOCK_BOUND_MS = 10000;
constexpr int PROGRAM_BOUND_MS = 60000;

// The Linux runtime, its diagnostics kept.
class CDiagnosedRuntime : public CPosixRuntime {
public:
    void DebugOutput(const std::wstring& strText) override { m_diagnostics.push_back(strText); }
    std::vector<std::wstring> m_diagnostics;
};

// A thread's transfer: the runtime's request from a thread of its own, as
// /all makes it.
void OnThread(CRuntime& runtime, bool bAwake) {
    std::thread thread([&runtime, bAwake] { runtime.KeepSystemAwake(bAwake); });
    thread.join();
}

TEST(LogindInhibitor, HeldFromTheFirstTransferOpenToTheLastEnd) {
    CPrivateLogind logind;
    ASSERT_TRUE(logind.Ok()) << logind.Why();
    const CSystemBusAddress address(logind.Address());
    CDiagnosedRuntime runtime;

    // Two devices' transfers open at once: one inhibitor for both, kept
    // when the first of them ends.
    std::thread first([&runtime] { runtime.KeepSystemAwake(true); });
    std::thread second([&runtime] { runtime.KeepSystemAwake(true); });
    first.join();
    second.join();
    EXPECT_EQ(logind.InhibitCalls(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});
    EXPECT_EQ(logind.Inhibitors(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});
    OnThread(runtime, false);
    EXPECT_EQ(logind.Inhibitors(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});

    // The last end closes the descriptor; an end without a transfer changes
    // nothing and the next transfer takes a new one.
    OnThread(runtime, false);
    EXPECT_TRUE(logind.NoInhibitorWithin(MOCK_BOUND_MS));
    runtime.KeepSystemAwake(false);
    runtime.KeepSystemAwake(true);
    EXPECT_EQ(logind.InhibitCalls().size(), 2u);
    EXPECT_EQ(logind.Inhibitors().size(), 1u);
    runtime.KeepSystemAwake(false);
    EXPECT_TRUE(logind.NoInhibitorWithin(MOCK_BOUND_MS));
    EXPECT_TRUE(runtime.m_diagnostics.empty());
}

// A runtime that is destroyed with a transfer still open lets it go too.
TEST(LogindInhibitor, ReleasedWhenTheRuntimeGoes) {
    CPrivateLogind logind;
    ASSERT_TRUE(logind.Ok()) << logind.Why();
    const CSystemBusAddress address(logind.Address());
    {
        CDiagnosedRuntime runtime;
        runtime.KeepSystemAwake(true);
        EXPECT_EQ(logind.Inhibitors().size(), 1u);
    }
    EXPECT_TRUE(logind.NoInhibitorWithin(MOCK_BOUND_MS));
}

// A unix socket that takes connections into its backlog and never answers.
class CSilentBus {
public:
    explicit CSilentBus(const std::string& strPath) {
        m_nFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (m_nFd >= 0 && (bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                           listen(m_nFd, 8) != 0)) {
            close(m_nFd);
            m_nFd = -1;
        }
    }
    ~CSilentBus() {
        if (m_nFd >= 0) {
            close(m_nFd);
        }
    }
    CSilentBus(const CSilentBus&) = delete;
    CSilentBus& operator=(const CSilentBus&) = delete;
    bool Ok() const { return m_nFd >= 0; }

private:
    int m_nFd = -1;
};

// Without an inhibitor the transfer goes on: each request returns, and the
// diagnostics say why once, however many transfers follow.
TEST(LogindInhibitor, WithoutOneTheTransferGoesOnAndTheDiagnosticsSaySoOnce) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    CPrivateLogind busWithoutLogind(false);
    ASSERT_TRUE(busWithoutLogind.Ok()) << busWithoutLogind.Why();
    CSilentBus silent(folder.Path("silent"));
    ASSERT_TRUE(silent.Ok());
    struct CASE {
        const char* pszScenario;
        std::string strAddress;
        const char* pszWhy;
    };
    const CASE cases[] = {
        {"no system bus", "unix:path=" + folder.Path("none"), "no system bus: "},
        {"a bus without logind", busWithoutLogind.Address(),
         "org.freedesktop.DBus.Error.ServiceUnknown"},
        // Bounded: sd-bus alone would wait far longer for this one.
        {"a bus that never answers", "unix:path=" + folder.Path("silent"),
         "no answer on the system bus within 2000 ms"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        const CSystemBusAddress address(c.strAddress);
        CDiagnosedRuntime runtime;
        for (int nTransfer = 0; nTransfer < 2; ++nTransfer) {
            OnThread(runtime, true);
            OnThread(runtime, false);
        }
        ASSERT_EQ(runtime.m_diagnostics.size(), 1u);
        const std::wstring& strSaid = runtime.m_diagnostics.front();
        EXPECT_EQ(strSaid.rfind(L"Suspend and shutdown are not held off during the transfer: ", 0),
                  0u)
            << std::string(strSaid.begin(), strSaid.end());
        EXPECT_NE(strSaid.find(std::wstring(c.pszWhy, c.pszWhy + std::strlen(c.pszWhy))),
                  std::wstring::npos)
            << std::string(strSaid.begin(), strSaid.end());
    }
}

CHILD_RESULT RunSim(const std::string& strAddress, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + strAddress,
                                        ORVIK_UPDATE_SIM, "--sim-virtual-time"};
    command.insert(command.end(), args.begin(), args.end());
    CTempFolder folder;
    CHILD_RESULT result = RunChild(command, folder.Ok() ? folder.Path("") : "/", PROGRAM_BOUND_MS);
    EXPECT_FALSE(result.bTimedOut);
    return result;
}

// A run asks once, for its transfer; a run without a transfer never asks.
TEST(LogindInhibitor, AskedForByARunOnlyWhenATransferOpens) {
    struct CASE {
        std::vector<std::string> args;
        std::size_t nCalls;
    };
    const CASE cases[] = {
        {{"/s"}, 1},
        {{"/list"}, 0},
        {{"--sim-device=A:0205", "/s"}, 0}, // already up to date
        {{"--sim-none", "/s"}, 0},
        {{"--sim-fault=start-nak", "/s"}, 0}, // the device refused the transfer
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CPrivateLogind logind;
        ASSERT_TRUE(logind.Ok()) << logind.Why();
        const CHILD_RESULT result = RunSim(logind.Address(), c.args);
        EXPECT_EQ(logind.InhibitCalls(), std::vector<INHIBIT_ARGS>(c.nCalls, TRANSFER_INHIBITOR))
            << result.strOutput << result.strErrors;
    }
}

TEST(LogindInhibitor, UpdateSucceedsWhenTheBusLeadsNowhere) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const CHILD_RESULT result = RunSim("unix:path=" + folder.Path("none"), {"/s"});
    EXPECT_EQ(result.strOutput, "Downloading via command line\n"
                                "Download starting .........Device resetting... \n"
                                "Do NOT disconnect device until download complete!\n"
                                "FW update successful\n");
    EXPECT_EQ(result.strErrors, "");
    EXPECT_EQ(result.nStatus, 0);
}

} // namespace
