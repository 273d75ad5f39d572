// The update log: its file, its entry format and which /log wins.
#include <set>
#include <thread>

#include "cli/update_log.h"
#include "cli_fixture.h"

namespace {

using UpdateLogTest = CCliTest;

constexpr const char* NO_DEVICE_ENTRY = "07/04/16 09:05:03 : No Orvik2 device connected\r\n";

TEST_F(UpdateLogTest, OptionOrderDoesNotMatter) {
    for (bool bLogFirst : {false, true}) {
        std::wstring strLog = PathOf(bLogFirst ? "first.log" : "last.log");
        m_runtime.m_events.clear();
        int nStatus = bLogFirst ? Run({L"/log", strLog, L"/s"}) : Run({L"/s", L"/log", strLog});
        EXPECT_EQ(nStatus, 1);
        EXPECT_EQ(ReadFile(strLog), NO_DEVICE_ENTRY);
        EXPECT_EQ(Transcript(), (std::vector<std::string>{"C:Downloading via command line\n",
                                                          "L:No Orvik2 device connected\n",
                                                          "C:No Orvik2 device connected\n"}));
    }
}

TEST_F(UpdateLogTest, EntryIsStampedWithTheLocalDateAndTime) {
    m_clock.SetLocalStart({2009, 1, 2, 3, 4, 5});
    std::wstring strLog = PathOf("run.log");
    Run({L"/s", L"/log", strLog});
    EXPECT_EQ(ReadFile(strLog), "01/02/09 03:04:05 : No Orvik2 device connected\r\n");
    EXPECT_EQ(m_runtime.m_strUnflushed, "");
}

// A clock whose local time moves on by one second at each reading.
class CTickingLocalClock : public CClock {
public:
    CTickingLocalClock(CVirtualClock& clock, std::vector<LOCAL_TIME> readings)
        : m_clock(clock), m_readings(std::move(readings)) {}
    void Pause(std::uint32_t nMilliseconds) override { m_clock.Pause(nMilliseconds); }
    std::uint64_t NowMs() override { return m_clock.NowMs(); }
    LOCAL_TIME LocalTime() override {
        return m_nNext < m_readings.size() ? m_readings[m_nNext++] : m_readings.back();
    }

private:
    CVirtualClock& m_clock;
    std::vector<LOCAL_TIME> m_readings;
    std::size_t m_nNext = 0;
};

TEST_F(UpdateLogTest, DateAndTimeAreTwoReadings) {
    // Midnight passes between the date and the time.
    CTickingLocalClock clock(m_clock, {{2016, 12, 31, 23, 59, 59}, {2017, 1, 1, 0, 0, 0}});
    std::wstring strLog = PathOf("run.log");
    {
        const CHostServicesScope tickingClock(clock);
        Run({L"/s", L"/log", strLog});
    }
    EXPECT_EQ(ReadFile(strLog), "12/31/16 00:00:00 : No Orvik2 device connected\r\n");
}

TEST_F(UpdateLogTest, RunsAppendToWhatIsThere) {
    std::wstring strLog = PathOf("run.log");
    {
        std::unique_ptr<CLogStream> pEarlier = m_runtime.Platform().OpenLog(strLog);
        ASSERT_NE(pEarlier, nullptr);
        pEarlier->Write("earlier\n");
        ASSERT_TRUE(pEarlier->Close());
    }
    Run({L"/s", L"/log", strLog});
    m_clock.Advance(3600 * 1000);
    m_bus.AddOrvik2(0x1002, 0x0205);
    Run({L"/s", L"/log", strLog});
    // A later run without /log leaves the file alone.
    Run({L"/s"});
    EXPECT_EQ(ReadFile(strLog), std::string("earlier\r\n") + NO_DEVICE_ENTRY +
                                    "07/04/16 10:05:03 : Orvik2 at latest version\r\n");
}

TEST_F(UpdateLogTest, LaterLogTakesTheEntries) {
    std::wstring strFirst = PathOf("first.log");
    std::wstring strSecond = PathOf("second.log");
    EXPECT_EQ(Run({L"/log", strFirst, L"/s", L"/log", strSecond}), 1);
    EXPECT_TRUE(Exists(strFirst));
    EXPECT_EQ(ReadFile(strFirst), "");
    EXPECT_EQ(ReadFile(strSecond), NO_DEVICE_ENTRY);
}

TEST_F(UpdateLogTest, FailedLaterLogLeavesNoLogAtAll) {
    std::wstring strFirst = PathOf("first.log");
    std::wstring strMissing = PathOf("no-such-folder/second.log");
    EXPECT_EQ(Run({L"/log", strFirst, L"/log", strMissing, L"/s"}), 1);
    EXPECT_EQ(ReadFile(strFirst), "");
    EXPECT_EQ(Console(), "Could not open log file " +
                             std::string(strMissing.begin(), strMissing.end()) +
                             "\nDownloading via command line\nNo Orvik2 device connected\n");
    // The replaced log was not left open.
    EXPECT_NE(m_runtime.Platform().OpenLog(strFirst), nullptr);
}

TEST_F(UpdateLogTest, SameLogTwiceIsHeldByTheFirstOpen) {
    std::wstring strLog = PathOf("run.log");
    Run({L"/s", L"/log", strLog, L"/log", strLog});
    EXPECT_EQ(Console(), "Could not open log file " + std::string(strLog.begin(), strLog.end()) +
                             "\nDownloading via command line\nNo Orvik2 device connected\n");
    EXPECT_EQ(ReadFile(strLog), "");
}

TEST_F(UpdateLogTest, LogInAMissingFolderLeavesTheVerdictOnTheConsole) {
    m_bus.AddOrvik2(0x1001, 0x0206);
    EXPECT_EQ(Run({L"/s", L"/log", L"missing-folder/run.log"}), 1);
    EXPECT_EQ(Console(), "Could not open log file missing-folder/run.log\n"
                         "Downloading via command line\nOrvik2 Version not compatable\n");
    EXPECT_FALSE(Exists(L"missing-folder"));
}

TEST_F(UpdateLogTest, LogHeldByAnotherHolderIsNotOpened) {
    std::wstring strLog = PathOf("held.log");
    std::unique_ptr<CLogStream> pHolder = m_runtime.Platform().OpenLog(strLog);
    ASSERT_NE(pHolder, nullptr);
    m_bus.AddOrvik3(0x0100);
    EXPECT_EQ(Run({L"/s", L"/log", strLog}), 1);
    EXPECT_EQ(Console(), "Could not open log file " + std::string(strLog.begin(), strLog.end()) +
                             "\nDownloading via command line\nOrvik3 device found\n");
    EXPECT_TRUE(pHolder->Close());
    EXPECT_EQ(ReadFile(strLog), "");
}

TEST_F(UpdateLogTest, NameLongerThan249CharactersIsRefused) {
    std::wstring strFolder = PathOf("");
    for (std::size_t nLength : {249u, 250u, 400u}) {
        std::wstring strName = strFolder + std::wstring(nLength - strFolder.size(), L'x');
        ASSERT_EQ(strName.size(), nLength);
        m_runtime.m_events.clear();
        Run({L"/s", L"/log", strName});
        if (nLength <= 249) {
            EXPECT_EQ(ReadFile(strName), NO_DEVICE_ENTRY);
        } else {
            EXPECT_EQ(Console(),
                      "Could not open log file " + std::string(strName.begin(), strName.end()) +
                          "\nDownloading via command line\nNo Orvik2 device connected\n");
            EXPECT_FALSE(Exists(strName)) << nLength;
        }
    }
}

// Threads that log at once, as the runs of /all do, each with the log
// alone: every entry whole on its own line, none lost.
TEST_F(UpdateLogTest, EntriesFromSeveralThreadsStayWhole) {
    constexpr int THREADS = 8;
    constexpr int ENTRIES = 200;
    const std::wstring strLog = PathOf("threads.log");
    OpenUpdateLog(strLog.c_str());
    std::vector<std::thread> threads;
    for (int nThread = 0; nThread < THREADS; ++nThread) {
        threads.emplace_back([nThread] {
            for (int nEntry = 0; nEntry < ENTRIES; ++nEntry) {
                LogEvent(L"[T" + std::to_wstring(nThread) + L"] entry " + std::to_wstring(nEntry) +
                         L"\n");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(CloseUpdateLog());

    std::set<std::string> expected;
    for (int nThread = 0; nThread < THREADS; ++nThread) {
        for (int nEntry = 0; nEntry < ENTRIES; ++nEntry) {
            expected.insert("07/04/16 09:05:03 : [T" + std::to_string(nThread) + "] entry " +
                            std::to_string(nEntry));
        }
    }
    std::set<std::string> written;
    const std::string strText = ReadFile(strLog);
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = strText.find("\r\n", nStart)) != std::string::npos;
         nStart = nEnd + 2) {
        const std::string strLine = strText.substr(nStart, nEnd - nStart);
        EXPECT_TRUE(expected.count(strLine) == 1 && written.insert(strLine).second) << strLine;
    }
    EXPECT_EQ(nStart, strText.size()) << "text after the last entry";
    EXPECT_EQ(written.size(), expected.size());
}

} // namespace
