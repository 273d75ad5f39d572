// Faults of the update log: a log another updater holds, a folder that is
// read-only or missing, a disk with no room, and an updater killed after it
// wrote its entry. None of them may change the run's verdict or exit
// status, and none may lose an entry already in the file.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_orvik2.h"
#include "tests/reliability/child_updater.h"
#include "tests/reliability/reliability_fixture.h"

namespace {

#ifdef ORVIK_UPDATE_SIM
const char* const SIM_PROGRAM = ORVIK_UPDATE_SIM;
#else
const char* const SIM_PROGRAM = nullptr;
#endif
// How long a child updater may take (a run on virtual time takes well under
// a second, also under the sanitizers) before it counts as hung.
constexpr int CHILD_BOUND_S = 30;

const std::string RESETTING =
    "Device resetting... \nDo NOT disconnect device until download complete!\n";
const std::string UPDATED = "Downloading via command line\nDownload starting ........." +
                            RESETTING + "FW update successful\n";
const std::string EARLIER_ENTRY = "07/03/16 17:40:00 : Orvik2 at latest version\r\n";

class LogFaults : public CReliabilityTest {
protected:
    ~LogFaults() override {
        for (const std::filesystem::path& mount : m_mounts) {
            ::umount2(mount.c_str(), MNT_DETACH);
        }
    }

    // A small tmpfs at name in this test's folder, in a mount namespace of
    // this test process's own so it vanishes with the process. False where
    // the machine allows no mounts.
    bool MountTmpfs(const std::string& strName, const std::string& strOptions) {
        static const bool bOwnNamespace =
            ::unshare(CLONE_NEWNS) == 0 &&
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        std::filesystem::create_directory(strName);
        if (!bOwnNamespace || ::mount("tmpfs", strName.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                      strOptions.c_str()) != 0) {
            return false;
        }
        m_mounts.push_back(std::filesystem::absolute(strName));
        return true;
    }

    // Fills the disk at strPath's folder to the last byte with strPath.
    static void FillDisk(const std::string& strPath) {
        const int nFd = ::open(strPath.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(nFd, 0);
        const std::string strBlock(4096, 'x');
        while (::write(nFd, strBlock.data(), strBlock.size()) > 0) {
        }
        const std::string strByte(1, 'x');
        while (::write(nFd, strByte.data(), 1) > 0) {
        }
        ::close(nFd);
        struct statvfs space {};
        ASSERT_EQ(::statvfs(std::filesystem::path(strPath).parent_path().c_str(), &space), 0);
        ASSERT_EQ(space.f_bavail, 0u) << "the disk is not full";
    }

    bool RemountReadOnly(const std::string& strName) {
        return ::mount(nullptr, strName.c_str(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

    std::vector<std::filesystem::path> m_mounts;
};

// The second updater finds the log held by the first: it says so and runs
// on; the held log gets nothing from it. The first, killed after its entry,
// leaves that entry whole after the earlier one.
TEST_F(LogFaults, HeldLogAndAnUpdaterKilledAfterItsEntry) {
    WriteFile(PathOf("held.log"), EARLIER_ENTRY);
    const std::string strBeforeEntry =
        "Downloading via command line\nDownload starting ........." + RESETTING;
    // Its console has room for exactly the text it prints before its log
    // entry, so it writes the entry and then stays blocked on the next text,
    // holding its log open, until it is killed.
    CChildUpdater first;
    if (SIM_PROGRAM == nullptr ||
        !first.Start(SIM_PROGRAM,
                     {"--sim-virtual-time", "--sim-fault=no-return", "/s", "/log", "held.log"},
                     {.nConsoleRoom = static_cast<int>(strBeforeEntry.size())})) {
        GTEST_SKIP() << "orvik-update-sim could not be started as a child process";
    }
    const std::string strEntry = "Device re-enumeration failure after download";
    ASSERT_TRUE(WaitForFile(PathOf("held.log"),
                            [&](const std::string& strLog) {
                                return strLog.find(strEntry + "\r\n") != std::string::npos;
                            }))
        << "the first updater wrote no entry; its log: " << ReadFile(PathOf("held.log"))
        << "; its console: " << first.Console();

    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    const int nStatus = Run({L"/s", L"/log", L"held.log"});
    EXPECT_EQ(m_runtime.m_strConsole, "Could not open log file held.log\n"
                                      "Downloading via command line\n"
                                      "Orvik2 at latest version\n");
    EXPECT_EQ(nStatus, 0);

    EXPECT_TRUE(first.Kill()) << "the first updater had ended before it was killed";
    const std::string strLog = ReadFile(PathOf("held.log"));
    EXPECT_EQ(strLog.substr(0, EARLIER_ENTRY.size()), EARLIER_ENTRY);
    EXPECT_EQ(LogMessages(strLog),
              (std::vector<std::string>{"Orvik2 at latest version", strEntry}));
}

struct UNUSABLE_FOLDER_ROW {
    const char* pszScenario;
    const wchar_t* pszLog;
    bool bReadOnlyMount; // the folder is a read-only tmpfs
    bool bEarlierLog;    // the log exists with an earlier entry
};

class UnusableFolder : public LogFaults,
                       public ::testing::WithParamInterface<UNUSABLE_FOLDER_ROW> {};

// A log that cannot be opened: the name as typed, then the run as without
// a log; a log already there keeps what it had.
TEST_P(UnusableFolder, RunGoesOnWithoutTheLog) {
    const UNUSABLE_FOLDER_ROW& row = GetParam();
    const std::filesystem::path log(row.pszLog);
    if (row.bReadOnlyMount) {
        // Root writes through file permissions, so only a read-only file
        // system makes a folder read-only here.
        if (!MountTmpfs(log.parent_path().string(), "size=64k")) {
            GTEST_SKIP() << "no tmpfs can be mounted here, and as root no folder is read-only";
        }
        if (row.bEarlierLog) {
            WriteFile(log, EARLIER_ENTRY);
        }
        ASSERT_TRUE(RemountReadOnly(log.parent_path().string()));
    }
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);

    const int nStatus = Run({L"/s", L"/log", row.pszLog});

    const std::string strName(log.string());
    EXPECT_EQ(m_runtime.m_strConsole, "Could not open log file " + strName +
                                          "\nDownloading via command line\n"
                                          "Orvik2 at latest version\n");
    EXPECT_EQ(nStatus, 0);
    if (row.bEarlierLog) {
        EXPECT_EQ(ReadFile(log), EARLIER_ENTRY);
    } else {
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

const UNUSABLE_FOLDER_ROW g_unusableFolders[] = {
    {"log in a missing folder", L"missing/update.log", false, false},
    {"new log in a read-only folder", L"readonly/update.log", true, false},
    {"earlier log in a read-only folder", L"readonly/update.log", true, true},
};

std::string FolderRowName(const ::testing::TestParamInfo<UNUSABLE_FOLDER_ROW>& info) {
    return ScenarioTestName(info.param.pszScenario, "_");
}

INSTANTIATE_TEST_SUITE_P(LogFaults, UnusableFolder, ::testing::ValuesIn(g_unusableFolders),
                         FolderRowName);

// A disk with no room left: the update runs to its verdict, closing the log
// may report the lost entry, and the entries already in the file stay.
TEST_F(LogFaults, FullDiskLosesNoEarlierEntry) {
    if (!MountTmpfs("full", "size=16k")) {
        GTEST_SKIP()
            << "no tmpfs can be mounted here (LoggingToALostStream covers the entry's side)";
    }
    // Earlier entries that fill whole pages, so that any append needs room.
    std::string strEarlier;
    while (strEarlier.size() + EARLIER_ENTRY.size() <= 4096) {
        strEarlier += EARLIER_ENTRY;
    }
    strEarlier.insert(0, 4096 - strEarlier.size(), '\n');
    WriteFile("full/update.log", strEarlier);
    ASSERT_NO_FATAL_FAILURE(FillDisk("full/filler"));
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);

    const int nStatus = Run({L"/s", L"/log", L"full/update.log"});

    EXPECT_EQ(nStatus, 0);
    // The entry that found no room is reported when the log is closed.
    EXPECT_EQ(m_runtime.m_strConsole, UPDATED + "Fatal Error: could not close file\n");
    EXPECT_EQ(ReadFile("full/update.log"), strEarlier);
}

// The same on any machine: a log whose writes are all lost and whose close
// fails. The entry says so after the verdict; nothing else changes.
TEST_F(LogFaults, LoggingToALostStream) {
    const int nFirst = Run({L"/s", L"/log", L"update.log"});
    ASSERT_EQ(nFirst, 1);
    const std::string strEarlier = ReadFile(PathOf("update.log"));
    ASSERT_EQ(LogMessages(strEarlier), std::vector<std::string>{"No Orvik2 device connected"});

    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    m_runtime.m_strConsole.clear();
    m_runtime.m_bLoseLogWrites = true;
    const int nStatus = Run({L"/s", L"/log", L"update.log"});

    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(m_runtime.m_strConsole, UPDATED + "Fatal Error: could not close file\n");
    EXPECT_EQ(ReadFile(PathOf("update.log")), strEarlier);
}

} // namespace
