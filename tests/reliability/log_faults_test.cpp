// Faults of the update log: a log another updater holds, a folder that is
// read-only or missing, a disk with no room, an updater killed after it
// wrote its entry, a FIFO, and a program started without its standard
// descriptors. None of them may change the run's verdict or exit status,
// none may lose an entry already in the file, and the file holds whole
// entries only.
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
#ifdef ORVIK_UPDATE_PROGRAM
const char* const UPDATE_PROGRAM = ORVIK_UPDATE_PROGRAM;
#else
const char* const UPDATE_PROGRAM = nullptr;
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

// The entry of a run that updates an Orvik2-A from 2.04, and its size in the
// file: the time stamp, the message and CR LF.
const std::string UPDATE_MESSAGE = "Orvik2-A firmware updated from  2.04 to  2.05";
const std::size_t UPDATE_ENTRY_SIZE =
    std::strlen("MM/DD/YY HH:MM:SS : ") + UPDATE_MESSAGE.size() + 2;

// Whole entries that make a log of exactly nSize bytes (nSize >= 22): copies
// of EARLIER_ENTRY and one entry whose message pads it out.
std::string EarlierEntries(std::size_t nSize) {
    const std::string strStamp = "07/03/16 17:40:00 : ";
    const std::size_t nShortest = strStamp.size() + 2;
    std::string strLog;
    while (nSize - strLog.size() >= EARLIER_ENTRY.size() + nShortest) {
        strLog += EARLIER_ENTRY;
    }
    strLog += strStamp + std::string(nSize - strLog.size() - nShortest, '-') + "\r\n";
    return strLog;
}

struct LOG_END_ROW {
    const char* pszScenario;
    // Room left on the disk: the bytes between the log's end and the end of
    // its last page; nothing beyond.
    std::size_t nRoom;
};

void PrintTo(const LOG_END_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class FullDiskAtLogEnd : public LogFaults, public ::testing::WithParamInterface<LOG_END_ROW> {};

// A disk whose only room is the rest of the log's last page: an entry that
// does not fit leaves nothing of itself (the file is cut back to its earlier
// length) and the close reports it; one that fits arrives whole. Either way
// the next run's entry, with room again, begins on a line of its own.
TEST_P(FullDiskAtLogEnd, LeavesWholeEntriesOnly) {
    const LOG_END_ROW& row = GetParam();
    if (!MountTmpfs("full", "size=16k")) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    // The log ends nRoom bytes before the end of its second page.
    const std::string strEarlier = EarlierEntries(2 * 4096 - row.nRoom);
    WriteFile("full/update.log", strEarlier);
    ASSERT_NO_FATAL_FAILURE(FillDisk("full/filler"));
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);

    const bool bFits = row.nRoom >= UPDATE_ENTRY_SIZE;
    EXPECT_EQ(Run({L"/s", L"/log", L"full/update.log"}), 0);
    EXPECT_EQ(m_runtime.m_strConsole,
              bFits ? UPDATED : UPDATED + "Fatal Error: could not close file\n");
    const std::string strAfter = ReadFile("full/update.log");
    EXPECT_EQ(strAfter.substr(0, strEarlier.size()), strEarlier);
    EXPECT_EQ(strAfter.size(), strEarlier.size() + (bFits ? UPDATE_ENTRY_SIZE : 0));

    std::filesystem::remove("full/filler");
    m_runtime.m_strConsole.clear();
    EXPECT_EQ(Run({L"/s", L"/log", L"full/update.log"}), 0);
    std::vector<std::string> expected = LogMessages(strEarlier);
    if (bFits) {
        expected.push_back(UPDATE_MESSAGE);
    }
    expected.push_back("Orvik2 at latest version");
    EXPECT_EQ(LogMessages(ReadFile("full/update.log")), expected);
}

const LOG_END_ROW g_logEnds[] = {
    {"room for one byte", 1},
    {"room for part of the time stamp", 7},
    {"room for the time stamp", 20},
    {"room for all but the line end", UPDATE_ENTRY_SIZE - 2},
    {"room for all but the LF", UPDATE_ENTRY_SIZE - 1},
    {"room for the entry exactly", UPDATE_ENTRY_SIZE},
};

INSTANTIATE_TEST_SUITE_P(LogFaults, FullDiskAtLogEnd, ::testing::ValuesIn(g_logEnds),
                         [](const ::testing::TestParamInfo<LOG_END_ROW>& info) {
                             return ScenarioTestName(info.param.pszScenario, "_");
                         });

// A FIFO as the log: the updater neither waits for a reader to come nor for
// one to read; the update runs to its verdict either way.
TEST_F(LogFaults, FifoWithoutAReaderIsNoLog) {
    if (SIM_PROGRAM == nullptr) {
        GTEST_SKIP() << "no orvik-update-sim in this build";
    }
    ASSERT_EQ(::mkfifo("update.log", 0600), 0);
    CChildUpdater sim;
    ASSERT_TRUE(sim.Start(SIM_PROGRAM, {"--sim-virtual-time", "/s", "/log", "update.log"}, {}));
    int nStatus = -1;
    ASSERT_TRUE(sim.Wait(CHILD_BOUND_S, &nStatus))
        << "the updater hung on the log; its console: " << sim.Console();
    EXPECT_EQ(sim.Console(), "Could not open log file update.log\n" + UPDATED);
    EXPECT_EQ(nStatus, 0);
}

TEST_F(LogFaults, FifoWhoseReaderNeverReadsLosesTheEntry) {
    if (SIM_PROGRAM == nullptr) {
        GTEST_SKIP() << "no orvik-update-sim in this build";
    }
    ASSERT_EQ(::mkfifo("update.log", 0600), 0);
    // A reader that never reads, and a pipe that is already full.
    const int nReader = ::open("update.log", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nReader, 0);
    const int nWriter = ::open("update.log", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(nWriter, 0);
    ASSERT_GT(::fcntl(nWriter, F_SETPIPE_SZ, 4096), 0);
    const std::string strByte = "#";
    while (::write(nWriter, strByte.data(), 1) == 1) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ::close(nWriter);

    CChildUpdater sim;
    ASSERT_TRUE(sim.Start(SIM_PROGRAM, {"--sim-virtual-time", "/s", "/log", "update.log"}, {}));
    int nStatus = -1;
    const bool bEnded = sim.Wait(CHILD_BOUND_S, &nStatus);
    EXPECT_TRUE(bEnded) << "the updater hung on the log; its console: " << sim.Console();
    if (bEnded) {
        EXPECT_EQ(sim.Console(), UPDATED + "Fatal Error: could not close file\n");
        EXPECT_EQ(nStatus, 0);
    }
    // The pipe holds the fill and nothing of the entry.
    std::string strPiped;
    char byBuffer[4096];
    ssize_t nRead;
    while ((nRead = ::read(nReader, byBuffer, sizeof(byBuffer))) > 0) {
        strPiped.append(byBuffer, static_cast<std::size_t>(nRead));
    }
    ::close(nReader);
    EXPECT_EQ(strPiped.find_first_not_of('#'), std::string::npos) << strPiped;
}

struct CLOSED_FD_ROW {
    const char* pszScenario;
    bool bSimulator; // orvik-update-sim, else orvik-update (with no device here)
    int nClosedFd;
};

void PrintTo(const CLOSED_FD_ROW& row, std::ostream* pOut) {
    *pOut << row.pszScenario;
}

class StandardDescriptorClosed : public LogFaults,
                                 public ::testing::WithParamInterface<CLOSED_FD_ROW> {};

// Started without one of descriptors 0, 1 and 2, the updater does not take
// the log for it: the log gets only its entry, and while it is open none of
// the three is the log.
TEST_P(StandardDescriptorClosed, LogIsNoneOfThem) {
    const CLOSED_FD_ROW& row = GetParam();
    const char* pszProgram = row.bSimulator ? SIM_PROGRAM : UPDATE_PROGRAM;
    if (pszProgram == nullptr) {
        GTEST_SKIP() << "the program is not in this build";
    }
    std::vector<std::string> args{"/s", "/log", "update.log"};
    if (row.bSimulator) {
        args.insert(args.begin(), {"--sim-virtual-time", "--sim-none"});
    }
    const std::string strEntry = "No Orvik2 device connected";
    CChildUpdater updater;
    if (row.nClosedFd == STDOUT_FILENO) {
        // The console text would go into the log.
        ASSERT_TRUE(updater.Start(pszProgram, args, {.nClosedFd = row.nClosedFd}));
        int nStatus = -1;
        ASSERT_TRUE(updater.Wait(CHILD_BOUND_S, &nStatus));
        EXPECT_EQ(nStatus, 1);
    } else {
        // Blocked on the console after its entry, with the log open.
        const std::string strBeforeEntry = "Downloading via command line\n";
        ASSERT_TRUE(updater.Start(
            pszProgram, args,
            {.nConsoleRoom = static_cast<int>(strBeforeEntry.size()), .nClosedFd = row.nClosedFd}));
        ASSERT_TRUE(WaitForFile("update.log",
                                [&](const std::string& strLog) {
                                    return strLog.find(strEntry + "\r\n") != std::string::npos;
                                }))
            << "no entry; the log: " << ReadFile("update.log");
        struct stat log {};
        ASSERT_EQ(::stat("update.log", &log), 0);
        for (int nFd = 0; nFd <= 2; ++nFd) {
            const std::string strFd =
                "/proc/" + std::to_string(updater.Pid()) + "/fd/" + std::to_string(nFd);
            struct stat target {};
            ASSERT_EQ(::stat(strFd.c_str(), &target), 0) << "descriptor " << nFd << " is closed";
            EXPECT_FALSE(target.st_dev == log.st_dev && target.st_ino == log.st_ino)
                << "descriptor " << nFd << " is the log";
            if (nFd == row.nClosedFd) {
                EXPECT_EQ(std::filesystem::read_symlink(strFd), "/dev/null");
            }
        }
        EXPECT_TRUE(updater.Kill());
    }
    EXPECT_EQ(LogMessages(ReadFile("update.log")), std::vector<std::string>{strEntry});
}

const CLOSED_FD_ROW g_closedFds[] = {
    {"orvik-update without stdin", false, STDIN_FILENO},
    {"orvik-update without stdout", false, STDOUT_FILENO},
    {"orvik-update without stderr", false, STDERR_FILENO},
    {"orvik-update-sim without stdin", true, STDIN_FILENO},
    {"orvik-update-sim without stdout", true, STDOUT_FILENO},
    {"orvik-update-sim without stderr", true, STDERR_FILENO},
};

INSTANTIATE_TEST_SUITE_P(LogFaults, StandardDescriptorClosed, ::testing::ValuesIn(g_closedFds),
                         [](const ::testing::TestParamInfo<CLOSED_FD_ROW>& info) {
                             return ScenarioTestName(info.param.pszScenario, "_");
                         });

} // namespace
