// The device lock of the Linux host on the testbed: the hidraw node is the
// lock. The shipped program, a child of this process, beside another holder
// of the node (this process, then another update); beside files planted
// where 1.1.0 kept its lock file, one of them held by a user who may not
// open the node; and holding that file itself while it updates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/chid.h"
#include "device/report.h"
#include "firmware/orvik_defs.h"
#include "hosts/linux/device_lock_linux.h"
#include "hosts/linux/hidraw_location.h"
#include "hosts/linux/lock_file.h"
#include "tests/support/child_process.h"
#include "tests/umockdev/umock_bus.h"
#include "tests/umockdev/unprivileged.h"

namespace {

constexpr int PROGRAM_BOUND_MS = 60000;
constexpr int HOLDER_BOUND_MS = 10000;

// The requests a device was sent, by command byte (I, S, D, E for the end
// of data, R).
std::string Commands(const CUmockBus& bus, int nDevice) {
    std::string str;
    for (const UMOCK_FEATURE_CALL& call : bus.Record()) {
        if (!call.bSet || call.nDevice != nDevice) {
            continue;
        }
        const std::uint8_t byCommand = call.in[REPORT_CMD_BYTE];
        str += byCommand == CMD_IDENTIFY ? 'I'
               : byCommand == CMD_START  ? 'S'
               : byCommand == CMD_RESET  ? 'R'
               : byCommand == CMD_DATA   ? (call.in[REPORT_LENGTH_BYTE] == 0 ? 'E' : 'D')
                                         : '?';
    }
    return str;
}

// Whether some process holds an flock on the file at strPath, seen in
// /proc/locks without taking it (which could make its holder find it busy).
bool IsFlocked(const std::string& strPath) {
    struct stat info {};
    if (::stat(strPath.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    const std::string strInode = std::to_string(info.st_ino);
    for (std::string strLine; std::getline(locks, strLine);) {
        std::istringstream fields(strLine);
        std::string strNumber, strKind, strAdvisory, strMode, strPid, strFile;
        fields >> strNumber >> strKind >> strAdvisory >> strMode >> strPid >> strFile;
        // MAJ:MIN:INODE
        if (strKind == "FLOCK" && strFile.substr(strFile.rfind(':') + 1) == strInode) {
            return true;
        }
    }
    return false;
}

// A program left running in the background: its stdout read by the test,
// its errors on the test's own, in a process group of its own that goes at
// the end of the test.
CHILD_SETUP Background() {
    CHILD_SETUP setup;
    setup.errors = CHILD_STREAM::Inherited();
    setup.bOwnProcessGroup = true;
    return setup;
}

// Its exit status; -1 when it did not exit by itself within nBoundMs (it is
// killed then).
int EndStatus(CChildProcess& child, int nBoundMs) {
    if (!child.Wait(nBoundMs)) {
        child.Kill();
        return -1;
    }
    return child.ExitStatus();
}

class DeviceLockOnTestbed : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("orvik-umockdev-lock-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        if (!m_strOldLock.empty()) {
            std::filesystem::remove_all(m_strOldLock, error);
        }
    }

    CHILD_RESULT Run(const std::vector<std::string>& args) {
        std::vector<std::string> command = {ORVIK_UPDATE_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        CHILD_RESULT result = RunChild(command, m_folder.string(), PROGRAM_BOUND_MS);
        EXPECT_FALSE(result.bTimedOut);
        return result;
    }
    // Where 1.1.0 kept the lock file of the device whose update interface
    // is strNode; removed at the end of the test.
    const std::string& OldLockPath(const std::string& strNode) {
        m_strOldLock = std::string(DEVICE_LOCK_FOLDER) + "/" +
                       DeviceLockName(HidrawDeviceKey(strNode), "") + ".lock";
        return m_strOldLock;
    }

    std::filesystem::path m_folder;
    std::string m_strOldLock;
};

TEST_F(DeviceLockOnTestbed, AnotherHolderOfTheNodeKeepsEveryRunOff) {
    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Plug();
    std::unique_ptr<CDeviceLock> pLock;
    std::wstring strReason;
    ASSERT_EQ(LockHidrawNode(bus.NodeOf(nDevice, 0), &pLock, &strReason), DEVICE_LOCK_HELD)
        << std::string(strReason.begin(), strReason.end());

    const CHILD_RESULT update = Run({"/s"});
    EXPECT_EQ(update.strOutput, "Downloading via command line\n"
                                "Orvik2 device is busy: another update is running\n");
    EXPECT_EQ(update.nStatus, 1) << update.strErrors;
    const CHILD_RESULT list = Run({"/list"});
    EXPECT_EQ(list.strOutput, "1  -  2.04  #1  busy: another update is running\n");
    EXPECT_EQ(list.nStatus, 0) << list.strErrors;
    EXPECT_EQ(Commands(bus, nDevice), "") << "nothing reached the device";

    // Let go: the next run asks the device.
    pLock.reset();
    const CHILD_RESULT free = Run({"/list"});
    EXPECT_EQ(free.strOutput, "1  Orvik2-A  2.04  #1  ready to update\n");
    EXPECT_EQ(Commands(bus, nDevice), "I");
}

// Whatever sits where 1.1.0 kept its lock file (held by a user who may not
// open the device, a FIFO, a directory, a link), the node decides.
TEST_F(DeviceLockOnTestbed, NothingAtTheOldLockPathKeepsAnUpdateOff) {
    const UNPRIVILEGED_PREFIX unprivileged = UnprivilegedPrefix();
    if (::access(DEVICE_LOCK_FOLDER, W_OK) != 0) {
        GTEST_SKIP() << DEVICE_LOCK_FOLDER << " is not writable here";
    }
    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    bus.Plug();
    bus.OpenToOtherUsers();
    bus.SetNodeMode(nDevice, 0, 0600);
    const std::string strNode = bus.NodeOf(nDevice, 0);
    const std::string strOld = OldLockPath(strNode);
    std::filesystem::remove_all(strOld);

    const struct {
        const char* pszScenario;
        void (*fnPlant)(const std::string&);
    } cases[] = {
        {"a FIFO", [](const std::string& str) { ASSERT_EQ(::mkfifo(str.c_str(), 0644), 0); }},
        {"a directory", [](const std::string& str) { ASSERT_EQ(::mkdir(str.c_str(), 0755), 0); }},
        {"a link",
         [](const std::string& str) { ASSERT_EQ(::symlink("/nonexistent", str.c_str()), 0); }},
    };
    int nRuns = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        c.fnPlant(strOld);
        const CHILD_RESULT result = Run({"/s"});
        EXPECT_EQ(result.strOutput, "Downloading via command line\nOrvik2 at latest version\n");
        EXPECT_EQ(result.nStatus, 0) << result.strErrors;
        EXPECT_EQ(Commands(bus, nDevice), std::string(static_cast<std::size_t>(++nRuns), 'I'));
        std::filesystem::remove_all(strOld);
    }

    if (!unprivileged.bAvailable) {
        GTEST_SKIP() << "no unprivileged user to hold the old file: " << unprivileged.strWhy;
    }
    // A user who may not open the node can neither lock it nor, by holding
    // the old file, keep root's update off.
    std::vector<std::string> tryNode = unprivileged.prefix;
    tryNode.insert(tryNode.end(), {"/usr/bin/flock", "-n", strNode, "/bin/true"});
    const CHILD_RESULT refused = RunChild(tryNode, m_folder.string(), HOLDER_BOUND_MS);
    EXPECT_NE(refused.nStatus, 0) << "the user locked a node it may not open";

    std::vector<std::string> holdOld = unprivileged.prefix;
    holdOld.insert(holdOld.end(),
                   {"/usr/bin/flock", "-n", strOld, "/bin/sh", "-c", "echo held; exec sleep 60"});
    CChildProcess holder;
    ASSERT_TRUE(holder.Start(holdOld, Background())) << holder.Errors();
    ASSERT_TRUE(holder.WaitForOutput(0, HOLDER_BOUND_MS)) << "the user could not hold " << strOld;
    std::unique_ptr<CDeviceLock> pOld;
    ASSERT_EQ(TakeLockFile(DEVICE_LOCK_FOLDER, DeviceLockName(HidrawDeviceKey(strNode), ""), &pOld),
              DEVICE_LOCK_BUSY);
    const CHILD_RESULT result = Run({"/s"});
    EXPECT_EQ(result.strOutput, "Downloading via command line\nOrvik2 at latest version\n");
    EXPECT_EQ(result.nStatus, 0) << result.strErrors;
    EXPECT_EQ(Commands(bus, nDevice), std::string(static_cast<std::size_t>(++nRuns), 'I'));
}

// A running update keeps /list off its device, and holds 1.1.0's lock file
// too, so that a 1.1.0 updater started meanwhile keeps off as well.
TEST_F(DeviceLockOnTestbed, ARunningUpdateKeepsTheListAndOldUpdatersOff) {
    if (::access(DEVICE_LOCK_FOLDER, W_OK) != 0) {
        GTEST_SKIP() << DEVICE_LOCK_FOLDER << " is not writable here";
    }
    CUmockBus bus;
    // Blocks of 8 bytes: some 750 blocks, several seconds of transfer for
    // the list to run in.
    SIM_FAULTS small;
    small.nBlockSize = 8;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_B, 0x0203, small);
    bus.Plug();
    const std::string strName = DeviceLockName(HidrawDeviceKey(bus.NodeOf(nDevice, 0)), "");
    const std::string strOld = OldLockPath(bus.NodeOf(nDevice, 0));

    // Watched from this thread while the program runs: a fork while another
    // thread is inside the testbed's preload could leave the child stuck.
    CChildProcess program;
    ASSERT_TRUE(program.Start({ORVIK_UPDATE_PROGRAM, "/s"}, Background())) << program.Errors();
    bool bSeenHeld = false;
    while (!bSeenHeld && !program.HasEnded()) {
        bSeenHeld = IsFlocked(strOld);
        ::poll(nullptr, 0, 1);
    }
    ASSERT_TRUE(bSeenHeld) << "the old lock file was never held during the update";
    const CHILD_RESULT list = Run({"/list"});
    EXPECT_EQ(list.strOutput, "1  -  2.03  #1  busy: another update is running\n");
    EXPECT_EQ(list.nStatus, 0) << list.strErrors;

    EXPECT_EQ(EndStatus(program, PROGRAM_BOUND_MS), 0);
    // The update's own reports only: one IDENTIFY, its transfer, its RESET.
    const std::string strCommands = Commands(bus, nDevice);
    EXPECT_TRUE(strCommands.starts_with("IS") && strCommands.ends_with("ER")) << strCommands;
    EXPECT_EQ(std::count(strCommands.begin(), strCommands.end(), 'I'), 1);
    EXPECT_EQ(bus.Orvik2(nDevice).Version(), 0x0205);
    std::unique_ptr<CDeviceLock> pOld;
    EXPECT_EQ(TakeLockFile(DEVICE_LOCK_FOLDER, strName, &pOld), DEVICE_LOCK_HELD)
        << "let go when the run ended";
}

} // namespace
