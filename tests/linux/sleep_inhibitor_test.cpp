// logind's block inhibitor during a transfer, against python3-dbusmock's
// logind template on a private bus. The Linux power is called directly
// where the moment of each request matters (threads, the last release); a
// whole run in this process on simulated devices, with that same power,
// shows when a run asks for it. orvik-update-sim itself never asks: its
// power is the simulator's record.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/entry.h"
#include "firmware/builtin_images.h"
#include "firmware/orvik_defs.h"
#include "hosts/linux/sleep_inhibitor.h"
#include "hosts/sim/sim_bus.h"
#include "hosts/sim/sim_device_lock.h"
#include "platform/host_scope.h"
#include "temp_folder.h"
#include "tests/linux/private_logind.h"
#include "tests/support/child_process.h"
#include "tests/support/quiet_runtime.h"

namespace {

const INHIBIT_ARGS TRANSFER_INHIBITOR = {"shutdown:sleep:idle:handle-lid-switch", "orvik-update",
                                         "Firmware update in progress", "block"};
constexpr int MOCK_BOUND_MS = 10000;
constexpr int PROGRAM_BOUND_MS = 60000;

// The Linux power, with a runtime installed whose debug channel is kept.
struct DIAGNOSED_POWER {
    CQuietRuntime runtime;
    CHostServicesScope scope{runtime};
    CSleepInhibitor power;
};

// A thread's transfer: the power's request from a thread of its own, as
// /all makes it.
void OnThread(CPower& power, bool bAwake) {
    std::thread thread([&power, bAwake] { power.KeepSystemAwake(bAwake); });
    thread.join();
}

TEST(LogindInhibitor, HeldFromTheFirstTransferOpenToTheLastEnd) {
    CPrivateLogind logind;
    ASSERT_TRUE(logind.Ok()) << logind.Why();
    const CSystemBusAddress address(logind.Address());
    DIAGNOSED_POWER diagnosed;
    CPower& power = diagnosed.power;

    // Two devices' transfers open at once: one inhibitor for both, kept
    // when the first of them ends.
    std::thread first([&power] { power.KeepSystemAwake(true); });
    std::thread second([&power] { power.KeepSystemAwake(true); });
    first.join();
    second.join();
    EXPECT_EQ(logind.InhibitCalls(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});
    EXPECT_EQ(logind.Inhibitors(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});
    OnThread(power, false);
    EXPECT_EQ(logind.Inhibitors(), std::vector<INHIBIT_ARGS>{TRANSFER_INHIBITOR});

    // The last end closes the descriptor; an end without a transfer changes
    // nothing and the next transfer takes a new one.
    OnThread(power, false);
    EXPECT_TRUE(logind.NoInhibitorWithin(MOCK_BOUND_MS));
    power.KeepSystemAwake(false);
    power.KeepSystemAwake(true);
    EXPECT_EQ(logind.InhibitCalls().size(), 2u);
    EXPECT_EQ(logind.Inhibitors().size(), 1u);
    power.KeepSystemAwake(false);
    EXPECT_TRUE(logind.NoInhibitorWithin(MOCK_BOUND_MS));
    EXPECT_TRUE(diagnosed.runtime.m_debug.empty());
}

// A power that is destroyed with a transfer still open lets it go too.
TEST(LogindInhibitor, ReleasedWhenThePowerGoes) {
    CPrivateLogind logind;
    ASSERT_TRUE(logind.Ok()) << logind.Why();
    const CSystemBusAddress address(logind.Address());
    {
        CSleepInhibitor power;
        power.KeepSystemAwake(true);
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
        DIAGNOSED_POWER diagnosed;
        for (int nTransfer = 0; nTransfer < 2; ++nTransfer) {
            OnThread(diagnosed.power, true);
            OnThread(diagnosed.power, false);
        }
        ASSERT_EQ(diagnosed.runtime.m_debug.size(), 1u);
        const std::wstring& strSaid = diagnosed.runtime.m_debug.front();
        EXPECT_EQ(strSaid.rfind(L"Suspend and shutdown are not held off during the transfer: ", 0),
                  0u)
            << std::string(strSaid.begin(), strSaid.end());
        EXPECT_NE(strSaid.find(std::wstring(c.pszWhy, c.pszWhy + std::strlen(c.pszWhy))),
                  std::wstring::npos)
            << std::string(strSaid.begin(), strSaid.end());
    }
}

// One Orvik2-A on the simulated bus, or none.
struct SIM_DEVICE {
    bool bAttached = true;
    std::uint16_t nVersion = 0x0204;
    SIM_FAULTS faults{};
};

// A whole run of the program in this process, with the Linux power, on a
// simulated device: what a run of the shipped program asks logind for. Its
// console, its debug channel and its status.
struct RUN_RESULT {
    std::wstring strConsole;
    std::wstring strErrors;
    std::vector<std::wstring> debug;
    int nStatus = -1;
};

RUN_RESULT RunOnSimulatedDevice(const SIM_DEVICE& device, const wchar_t* pszOption) {
    CVirtualClock clock;
    CSimBus bus(clock);
    if (device.bAttached) {
        bus.AddOrvik2(PRODUCT_ID_A, device.nVersion, device.faults);
    }
    CSimDeviceLocks locks;
    const std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    CQuietRuntime runtime;
    CSleepInhibitor power;
    RUN_RESULT result;
    {
        const CHostServicesScope services(HOST_SERVICES{.pHid = &bus,
                                                        .pClock = &clock,
                                                        .pImages = pImages.get(),
                                                        .pRuntime = &runtime,
                                                        .pLocks = &locks,
                                                        .pPower = &power});
        const wchar_t* const argv[] = {L"orvik-update", pszOption, nullptr};
        result.nStatus = ProgramEntry(2, argv);
    }
    result.strConsole = runtime.m_strConsole;
    result.strErrors = runtime.m_strErrors;
    result.debug = runtime.m_debug;
    return result;
}

std::string Narrow(const std::wstring& strText) {
    return std::string(strText.begin(), strText.end());
}

// A run asks once, for its transfer; a run without a transfer never asks.
TEST(LogindInhibitor, AskedForByARunOnlyWhenATransferOpens) {
    SIM_FAULTS startNak;
    startNak.bStartNak = true;
    struct CASE {
        const char* pszScenario;
        SIM_DEVICE device;
        const wchar_t* pszOption;
        std::size_t nCalls;
    };
    const CASE cases[] = {
        {"an update", {}, L"/s", 1},
        {"a listing", {}, L"/list", 0},
        {"already up to date", {.nVersion = 0x0205}, L"/s", 0},
        {"no device", {.bAttached = false}, L"/s", 0},
        {"the device refused the transfer", {.faults = startNak}, L"/s", 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        CPrivateLogind logind;
        ASSERT_TRUE(logind.Ok()) << logind.Why();
        const CSystemBusAddress address(logind.Address());
        const RUN_RESULT result = RunOnSimulatedDevice(c.device, c.pszOption);
        EXPECT_EQ(logind.InhibitCalls(), std::vector<INHIBIT_ARGS>(c.nCalls, TRANSFER_INHIBITOR))
            << Narrow(result.strConsole) << Narrow(result.strErrors);
    }
}

TEST(LogindInhibitor, UpdateSucceedsWhenTheBusLeadsNowhere) {
    CTempFolder folder;
    ASSERT_TRUE(folder.Ok());
    const CSystemBusAddress address("unix:path=" + folder.Path("none"));
    const RUN_RESULT result = RunOnSimulatedDevice({}, L"/s");
    EXPECT_EQ(result.strConsole, L"Downloading via command line\n"
                                 L"Download starting .........Device resetting... \n"
                                 L"Do NOT disconnect device until download complete!\n"
                                 L"FW update successful\n");
    EXPECT_EQ(result.strErrors, L"");
    EXPECT_EQ(result.nStatus, 0);
    ASSERT_EQ(result.debug.size(), 1u);
    EXPECT_EQ(result.debug[0].rfind(L"Suspend and shutdown are not held off", 0), 0u)
        << Narrow(result.debug[0]);
}

// The simulator's power is recorded, not real: a simulated update holds no
// machine awake, whatever bus the environment names.
TEST(LogindInhibitor, NeverAskedForByTheSimulator) {
    CPrivateLogind logind;
    ASSERT_TRUE(logind.Ok()) << logind.Why();
    const std::vector<std::string> command = {"/usr/bin/env",
                                              "DBUS_SYSTEM_BUS_ADDRESS=" + logind.Address(),
                                              ORVIK_UPDATE_SIM, "--sim-virtual-time", "/s"};
    CTempFolder folder;
    const CHILD_RESULT result =
        RunChild(command, folder.Ok() ? folder.Path("") : "/", PROGRAM_BOUND_MS);
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(result.nStatus, 0) << result.strOutput << result.strErrors;
    EXPECT_NE(result.strOutput.find("FW update successful"), std::string::npos);
    EXPECT_TRUE(logind.InhibitCalls().empty());
}

} // namespace
