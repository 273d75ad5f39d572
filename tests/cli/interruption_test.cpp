// Interruptions of command-line runs on the simulated bus in virtual time:
// a request during a transfer is held until its end of data and RESET, said
// once on stderr, and ends the run without the reset wait; one before START
// lets no transfer open; one during the reset wait ends it at its next poll.
#include <algorithm>
#include <functional>
#include <map>

#include "cli/interruption.h"
#include "cli_fixture.h"
#include "device/open_transfers.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"

namespace {

const std::wstring HELD = L"Firmware transfer in progress: the updater stops when it has ended\n";
const std::string RESTARTING =
    "Update interrupted: the device is restarting; its version was not checked";
const std::string NOT_STARTED = "Update interrupted: the download was not started";

// What one device received of a transfer.
struct TRANSFER_SEEN {
    int nStarts = 0;
    int nBlocks = 0;
    int nEndsOfData = 0;
    int nResets = 0;
};

class InterruptionTest : public CCliTest {
protected:
    InterruptionTest() { OpenTransfers().Reset(); }
    ~InterruptionTest() override { OpenTransfers().Reset(); }

    // Requests a stop nRequests times, at the first feature call that
    // isAt picks.
    void StopAt(std::function<bool(const SIM_FEATURE_CALL&)> isAt, int nRequests = 1) {
        m_bus.SetCallObserver([this, isAt, nRequests](const SIM_FEATURE_CALL& call) {
            if (!m_bStopped && isAt(call)) {
                m_bStopped = true;
                m_nStopMs = call.nTimeMs;
                for (int i = 0; i < nRequests; ++i) {
                    RequestInterruption();
                }
            }
        });
    }
    std::map<int, TRANSFER_SEEN> Seen() const {
        std::map<int, TRANSFER_SEEN> seen;
        for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
            if (!call.bSet) {
                continue;
            }
            TRANSFER_SEEN& device = seen[call.nDevice];
            const std::uint8_t byCommand = call.buffer[REPORT_CMD_BYTE];
            if (byCommand == CMD_START) {
                ++device.nStarts;
            } else if (byCommand == CMD_DATA) {
                ++(call.buffer[REPORT_LENGTH_BYTE] != 0 ? device.nBlocks : device.nEndsOfData);
            } else if (byCommand == CMD_RESET) {
                ++device.nResets;
            }
        }
        return seen;
    }
    // The searches made after the stop.
    std::size_t SearchesAfterStop() const {
        std::size_t nSearches = 0;
        for (std::uint64_t nSearch : m_host.m_searchTimes) {
            nSearches += nSearch > m_nStopMs ? 1 : 0;
        }
        return nSearches;
    }
    std::vector<std::string> LogEntries(const std::wstring& strLog) const {
        std::vector<std::string> entries;
        const std::string strFile = ReadFile(strLog);
        std::size_t nStart = 0;
        while (nStart < strFile.size()) {
            const std::size_t nEnd = strFile.find("\r\n", nStart);
            EXPECT_NE(nEnd, std::string::npos) << "a partial entry";
            if (nEnd == std::string::npos) {
                break;
            }
            entries.push_back(strFile.substr(nStart + 20, nEnd - nStart - 20));
            nStart = nEnd + 2;
        }
        return entries;
    }

    bool m_bStopped = false;
    std::uint64_t m_nStopMs = 0;
};

// Picks the 80th DATA block sent (to any device).
std::function<bool(const SIM_FEATURE_CALL&)> DataBlock80() {
    return [nBlocks = 0](const SIM_FEATURE_CALL& call) mutable {
        if (call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_DATA &&
            call.buffer[REPORT_LENGTH_BYTE] != 0) {
            ++nBlocks;
        }
        return nBlocks == 80;
    };
}

// However often it comes, a request mid-transfer is said once and held: all
// 187 blocks, the end of data and the RESET go out, then the run ends at
// once, without waiting for the device's return.
TEST_F(InterruptionTest, HeldUntilTheTransferEnds) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    StopAt(DataBlock80(), 3);
    const std::wstring strLog = PathOf("update.log");

    EXPECT_EQ(Run({L"/s", L"/log", strLog}), 1);

    ASSERT_TRUE(m_bStopped);
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::wstring>{HELD});
    const TRANSFER_SEEN seen = Seen()[0];
    EXPECT_EQ(seen.nStarts, 1);
    EXPECT_EQ(seen.nBlocks, 187);
    EXPECT_EQ(seen.nEndsOfData, 1);
    EXPECT_EQ(seen.nResets, 1);
    EXPECT_EQ(SearchesAfterStop(), 0u);
    EXPECT_TRUE(Console().ends_with("Do NOT disconnect device until download complete!\n" +
                                    RESTARTING + "\n"))
        << Console();
    EXPECT_EQ(LogEntries(strLog), std::vector<std::string>{RESTARTING});
    EXPECT_EQ(OpenTransfers().OpenCount(), 0u);
}

// A request before START: no transfer opens, the device keeps its firmware.
TEST_F(InterruptionTest, BeforeTheStartNoTransferOpens) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    StopAt([](const SIM_FEATURE_CALL&) { return true; });

    EXPECT_EQ(Run({L"/s", L"/json"}), 1);

    ASSERT_TRUE(m_bStopped);
    EXPECT_EQ(Seen()[0].nStarts, 0);
    EXPECT_TRUE(m_runtime.m_errors.empty());
    EXPECT_EQ(m_bus.Device(0).Version(), 0x0204);
    const std::string strConsole = Console();
    EXPECT_NE(strConsole.find("\"version_after\": \"2.04\", \"result\": \"interrupted\", "
                              "\"message\": \"" +
                              NOT_STARTED + "\"}"),
              std::string::npos)
        << strConsole;
    EXPECT_NE(strConsole.find("\"status\": 1, \"reason\": \"interrupted\""), std::string::npos)
        << strConsole;
    ExpectSchemaLines(strConsole);
}

// A request after the RESET, outside any transfer: the reset wait ends at
// its next poll and the version is not judged.
TEST_F(InterruptionTest, DuringTheResetWaitEndsIt) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_runtime.m_onConsole = [this](const std::wstring& strText) {
        if (!m_bStopped && strText.starts_with(L"Do NOT disconnect")) {
            m_bStopped = true;
            m_nStopMs = m_clock.NowMs();
            RequestInterruption();
        }
    };
    const std::wstring strLog = PathOf("update.log");

    EXPECT_EQ(Run({L"/s", L"/log", strLog}), 1);

    ASSERT_TRUE(m_bStopped);
    EXPECT_TRUE(m_runtime.m_errors.empty());
    EXPECT_EQ(SearchesAfterStop(), 0u);
    EXPECT_TRUE(Console().ends_with("complete!\n" + RESTARTING + "\n")) << Console();
    EXPECT_EQ(LogEntries(strLog), std::vector<std::string>{RESTARTING});
}

// /all: every transfer that opened before the request ends with its end of
// data and RESET; none opens after it; each device's entry is whole.
TEST_F(InterruptionTest, AllDevicesFinishOrNeverStart) {
    for (int i = 0; i < 3; ++i) {
        m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    }
    StopAt(DataBlock80(), 2);
    const std::wstring strLog = PathOf("fleet.log");

    EXPECT_EQ(Run({L"/s", L"/all", L"/log", strLog}), 1);

    ASSERT_TRUE(m_bStopped);
    EXPECT_EQ(m_runtime.m_errors, std::vector<std::wstring>{HELD});
    std::map<int, TRANSFER_SEEN> seen = Seen();
    const std::vector<std::string> entries = LogEntries(strLog);
    ASSERT_EQ(entries.size(), 3u);
    for (int nDevice = 0; nDevice < 3; ++nDevice) {
        SCOPED_TRACE(nDevice);
        const TRANSFER_SEEN& device = seen[nDevice];
        const std::string strName = "[SIM000" + std::to_string(nDevice + 1) + "] ";
        const bool bStarted = device.nStarts == 1;
        EXPECT_EQ(device.nStarts, bStarted ? 1 : 0);
        EXPECT_EQ(device.nBlocks, bStarted ? 187 : 0);
        EXPECT_EQ(device.nEndsOfData, bStarted ? 1 : 0);
        EXPECT_EQ(device.nResets, bStarted ? 1 : 0);
        const std::string strEntry = strName + (bStarted ? RESTARTING : NOT_STARTED);
        EXPECT_NE(std::find(entries.begin(), entries.end(), strEntry), entries.end()) << strEntry;
        EXPECT_NE(Console().find(strEntry + "\n"), std::string::npos) << strEntry;
    }
    EXPECT_EQ(SearchesAfterStop(), 0u);
}

// The host's listener hears of each change between none and some open, the
// count as it reads it then, and nothing of a transfer refused after a stop.
std::vector<std::size_t> g_heardCounts;

void HearTransfers() {
    g_heardCounts.push_back(OpenTransfers().OpenCount());
}

TEST_F(InterruptionTest, TheCountTellsItsListenerOfEachChange) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    g_heardCounts.clear();
    OpenTransfers().SetChangeListener(&HearTransfers);

    EXPECT_EQ(Run({L"/s"}), 0);
    EXPECT_EQ(g_heardCounts, (std::vector<std::size_t>{1, 0}));

    // Two at once: told as the first opens and as the last ends.
    ASSERT_TRUE(OpenTransfers().Open());
    ASSERT_TRUE(OpenTransfers().Open());
    OpenTransfers().Close();
    OpenTransfers().Close();
    EXPECT_EQ(g_heardCounts, (std::vector<std::size_t>{1, 0, 1, 0}));

    RequestInterruption();
    EXPECT_FALSE(OpenTransfers().Open());
    EXPECT_EQ(g_heardCounts.size(), 4u);
    OpenTransfers().SetChangeListener(nullptr);
}

} // namespace
