// The shipped orvik-update, run as a child of the testbed's host: real
// hidapi, real libudev, real pauses, and the simulator's device models
// behind the hidraw nodes. Judged by its console, its log, its status and
// what the models received.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "device/report.h"
#include "firmware/builtin_images.h"
#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "tests/support/child_process.h"
#include "tests/umockdev/umock_bus.h"
#include "tests/umockdev/unprivileged.h"

namespace {

// A whole update takes about 5 s of real pauses; a loaded machine may take
// longer, a hang is cut off here.
constexpr int PROGRAM_BOUND_MS = 60000;

constexpr const char* UPDATED_CONSOLE = "Downloading via command line\n"
                                        "Download starting .........Device resetting... \n"
                                        "Do NOT disconnect device until download complete!\n"
                                        "FW update successful\n";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> Image(std::uint16_t nProductId) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    pImages->FindResource(nProductId == PRODUCT_ID_B ? IDR_FIRMWARE_B : IDR_FIRMWARE_A, L"BIN",
                          &pData, &nSize);
    return std::vector<std::uint8_t>(pData, pData + nSize);
}

// The requests a device's update interface was sent, by command byte:
// 'I'dentify, 'S'tart, 'D'ata, 'E'nd of data, 'R'eset.
std::string Commands(const std::vector<UMOCK_FEATURE_CALL>& record, int nDevice) {
    std::string str;
    for (const UMOCK_FEATURE_CALL& call : record) {
        if (!call.bSet || call.nDevice != nDevice) {
            continue;
        }
        switch (call.in[REPORT_CMD_BYTE]) {
        case CMD_IDENTIFY:
            str += 'I';
            break;
        case CMD_START:
            str += 'S';
            break;
        case CMD_DATA:
            str += call.in[REPORT_LENGTH_BYTE] == 0 ? 'E' : 'D';
            break;
        case CMD_RESET:
            str += 'R';
            break;
        default:
            str += '?';
            break;
        }
    }
    return str;
}

int CallsTo(const std::vector<UMOCK_FEATURE_CALL>& record, int nDevice) {
    int nCount = 0;
    for (const UMOCK_FEATURE_CALL& call : record) {
        nCount += call.nDevice == nDevice ? 1 : 0;
    }
    return nCount;
}

// A GET between SETs: the gap from the SET before it (real milliseconds).
std::uint64_t ReplyDelayMs(const std::vector<UMOCK_FEATURE_CALL>& record, std::uint8_t byCommand) {
    for (std::size_t i = 0; i + 1 < record.size(); ++i) {
        if (record[i].bSet && record[i].in[REPORT_CMD_BYTE] == byCommand && !record[i + 1].bSet) {
            return record[i + 1].nTimeMs - record[i].nTimeMs;
        }
    }
    return 0;
}

class ShippedProgramOnTestbed : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = std::filesystem::path(testing::TempDir()) /
                   ("orvik-umockdev-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    CHILD_RESULT Run(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
        std::vector<std::string> command = std::move(prefix);
        command.push_back(m_strProgram);
        command.insert(command.end(), args.begin(), args.end());
        CHILD_RESULT result = RunChild(command, m_folder.string(), PROGRAM_BOUND_MS);
        EXPECT_FALSE(result.bTimedOut) << "still running after " << PROGRAM_BOUND_MS << " ms";
        return result;
    }

    // Relative, in the folder the program runs in: a name that begins with
    // "/" would be read as an option.
    static constexpr const char* LOG_NAME = "update.log";
    // The log's one entry, with its date and time left out; "" unless the
    // log holds exactly one well-formed entry.
    std::string LogEntry() const {
        static const std::regex entry(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d : ([^\r\n]*)\r\n)");
        std::smatch match;
        const std::string strLog = ReadFile(m_folder / LOG_NAME);
        return std::regex_match(strLog, match, entry) ? match[1].str() : "";
    }

    std::filesystem::path m_folder;
    std::string m_strProgram = ORVIK_UPDATE_PROGRAM;
};

TEST_F(ShippedProgramOnTestbed, UpdatesAnOrvik2AFrom204To205) {
    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.AddOtherVendor(0x046D, 0xC31C);
    bus.Plug();
    const std::string strFirstNode = bus.NodeOf(nDevice, 0);

    const CHILD_RESULT result = Run({"/s", "/log", LOG_NAME});
    EXPECT_EQ(result.strOutput, UPDATED_CONSOLE);
    EXPECT_EQ(result.nStatus, 0) << result.strErrors;
    EXPECT_EQ(LogEntry(), "Orvik2-A firmware updated from  2.04 to  2.05");

    // The device took the whole image, block by block in order, and came
    // back with the identity the image declares.
    const std::vector<std::uint8_t> image = Image(PRODUCT_ID_A);
    CSimOrvik2& model = bus.Orvik2(nDevice);
    EXPECT_TRUE(model.HasValidImage());
    EXPECT_EQ(model.ImageSize(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), model.Flash().begin()));
    EXPECT_EQ(model.ResetCount(), 1);
    EXPECT_EQ(model.Version(), 0x0205);
    EXPECT_EQ(bus.Arrivals(nDevice), 2);
    // Back on the same port under another node: found again by its port.
    EXPECT_NE(bus.NodeOf(nDevice, 0), strFirstNode);
    EXPECT_NE(bus.NodeOf(nDevice, 0), "");

    const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
    const std::size_t nBlocks = (image.size() + 31) / 32;
    EXPECT_EQ(Commands(record, nDevice), "IS" + std::string(nBlocks, 'D') + "ER");
    std::size_t nOffset = 0;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const UMOCK_FEATURE_CALL& call = record[i];
        ASSERT_EQ(call.nDevice, nDevice) << "the keyboard was sent a feature report";
        ASSERT_EQ(call.in.size(), FEATURE_REPORT_SIZE);
        EXPECT_EQ(call.bSet, i % 2 == 0) << "each request is followed by one fetch of its reply";
        if (!call.bSet || call.in[REPORT_CMD_BYTE] != CMD_DATA ||
            call.in[REPORT_LENGTH_BYTE] == 0) {
            continue;
        }
        SCOPED_TRACE("block at " + std::to_string(nOffset));
        EXPECT_EQ(call.in[REPORT_LENGTH_BYTE], 32);
        EXPECT_EQ(call.in[REPORT_OFFSET_LO_BYTE] | (call.in[REPORT_OFFSET_HI_BYTE] << 8),
                  static_cast<int>(nOffset));
        for (std::size_t k = 0; k < 32; ++k) {
            const std::uint8_t byWant = nOffset + k < image.size() ? image[nOffset + k] : 0;
            ASSERT_EQ(call.in[REPORT_PAYLOAD_BYTE + k], byWant) << "byte " << k;
        }
        nOffset += 32;
    }
    // The protocol's pauses are real here: lower bounds hold on any machine.
    EXPECT_GE(ReplyDelayMs(record, CMD_IDENTIFY), 50u);
    EXPECT_GE(ReplyDelayMs(record, CMD_START), 100u);
    EXPECT_GE(ReplyDelayMs(record, CMD_RESET), 100u);
}

TEST_F(ShippedProgramOnTestbed, AnswersWithoutAnUpdateWhenNoneCanBeDone) {
    // Each a single command-line run on a testbed of its own.
    const struct {
        const char* pszScenario;
        bool bOrvik3; // else another vendor's keyboard alone
        const char* pszConsole;
        const char* pszLog;
        const char* pszCommands; // what the family device was sent
    } cases[] = {
        {"no Orvik2: another vendor's keyboard", false,
         "Downloading via command line\nNo Orvik2 device connected\n", "No Orvik2 device connected",
         ""},
        {"an Orvik3", true, "Downloading via command line\nOrvik3 device found\n",
         "Orvik3 device found", "I"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszScenario);
        CUmockBus bus;
        const int nDevice = c.bOrvik3 ? bus.AddOrvik3(0x0300) : bus.AddOtherVendor(0x046D, 0xC31C);
        bus.Plug();
        std::filesystem::remove(m_folder / LOG_NAME);
        const CHILD_RESULT result = Run({"/s", "/log", LOG_NAME});
        EXPECT_EQ(result.strOutput, c.pszConsole);
        EXPECT_EQ(result.nStatus, 1) << result.strErrors;
        EXPECT_EQ(LogEntry(), c.pszLog);
        const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
        EXPECT_EQ(Commands(record, nDevice), c.pszCommands);
        EXPECT_EQ(CallsTo(record, nDevice), 2 * static_cast<int>(std::strlen(c.pszCommands)));
    }
}

TEST_F(ShippedProgramOnTestbed, StopsAtARefusedBlockWithoutAReset) {
    CUmockBus bus;
    SIM_FAULTS faults;
    faults.nRefuseBlock = 30;
    faults.byRefuseStatus = 0x85;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_B, 0x0203, faults);
    bus.Plug();

    const CHILD_RESULT result = Run({"/s", "/log", LOG_NAME});
    EXPECT_EQ(result.strOutput, "Downloading via command line\n"
                                "Download starting .Orvik2 download failure: -123\n");
    EXPECT_EQ(result.nStatus, 1) << result.strErrors;
    EXPECT_EQ(LogEntry(), "Orvik2 download failure: -123");

    const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
    EXPECT_EQ(Commands(record, nDevice), "IS" + std::string(31, 'D'));
    ASSERT_FALSE(record.empty());
    EXPECT_FALSE(record.back().bSet) << "the refusal was the last thing read";
    EXPECT_EQ(record.back().out[REPORT_STATUS_BYTE], 0x85);
    EXPECT_FALSE(bus.Orvik2(nDevice).ReceivedReset());
    EXPECT_EQ(bus.Arrivals(nDevice), 1);
    EXPECT_EQ(bus.Orvik2(nDevice).Version(), 0x0203);
}

// Without the udev rule's access a user cannot open the node: discovery
// passes it over. The same user with access gets an answer, so the refusal
// is the node's mode and nothing else of the testbed.
TEST_F(ShippedProgramOnTestbed, ANodeTheUserCannotOpenIsNoDevice) {
    const UNPRIVILEGED_PREFIX unprivileged = UnprivilegedPrefix();
    if (!unprivileged.bAvailable) {
        GTEST_SKIP() << "no unprivileged user to run the program as: " << unprivileged.strWhy;
    }
    // A copy of the program where that user can reach it: the build folder
    // may lie in a folder of the user running the tests.
    namespace fs = std::filesystem;
    const fs::perms nOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(m_folder, nOpen);
    m_strProgram = (m_folder / "orvik-update").string();
    fs::copy_file(ORVIK_UPDATE_PROGRAM, m_strProgram);
    fs::permissions(m_strProgram, nOpen);

    CUmockBus bus;
    const int nDevice = bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    bus.Plug();
    bus.OpenToOtherUsers();

    bus.SetNodeMode(nDevice, 0, 0666);
    const CHILD_RESULT allowed = Run({"/s"}, unprivileged.prefix);
    EXPECT_EQ(allowed.strOutput, "Downloading via command line\nOrvik2 at latest version\n")
        << allowed.strErrors;
    EXPECT_EQ(allowed.nStatus, 0);
    EXPECT_EQ(Commands(bus.Record(), nDevice), "I");

    bus.SetNodeMode(nDevice, 0, 0000);
    const CHILD_RESULT refused = Run({"/s"}, unprivileged.prefix);
    EXPECT_EQ(refused.strOutput, "Downloading via command line\nNo Orvik2 device connected\n")
        << refused.strErrors;
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_EQ(Commands(bus.Record(), nDevice), "I") << "nothing reached the device";
}

// Three family devices. libudev lists hidraw nodes in sysfs path order, so
// the interfaces of one USB device are always listed together; what two
// devices can do to discovery and to the wait after the reset comes from
// the devices before and after the one updated:
//   X (port 1-1) Orvik2-A at 2.05 with a family interface that is no update
//     interface, listed first: its identity must not be taken for Y's;
//   Y (port 1-2) Orvik2-B at 2.03 with its update interface: the one updated;
//   Z (port 1-3) Orvik2-A at 2.05 with that interface and an update
//     interface, listed after Y's: while Y restarts it must not stand in for
//     Y. Y comes back late, after the program's first searches.
TEST_F(ShippedProgramOnTestbed, UpdatesOnlyTheDeviceOfTheSelectedInterface) {
    CUmockBus bus;
    const int nX = bus.AddOrvik2(PRODUCT_ID_A, 0x0205, {}, {UMOCK_INTERFACE::VENDOR});
    SIM_FAULTS late;
    late.nReturnDelayMs = 3000;
    const int nY = bus.AddOrvik2(PRODUCT_ID_B, 0x0203, late);
    const int nZ =
        bus.AddOrvik2(PRODUCT_ID_A, 0x0205, {}, {UMOCK_INTERFACE::VENDOR, UMOCK_INTERFACE::UPDATE});
    bus.Plug();

    const CHILD_RESULT result = Run({"/s", "/log", LOG_NAME});
    const std::uint64_t nEndedMs = bus.NowMs();
    EXPECT_EQ(result.strOutput, UPDATED_CONSOLE);
    EXPECT_EQ(result.nStatus, 0) << result.strErrors;
    EXPECT_EQ(LogEntry(), "Orvik2-B firmware updated from  2.03 to  2.05");

    const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
    const std::size_t nBlocks = (Image(PRODUCT_ID_B).size() + 31) / 32;
    EXPECT_EQ(Commands(record, nY), "IS" + std::string(nBlocks, 'D') + "ER");
    EXPECT_EQ(CallsTo(record, nX), 0);
    EXPECT_EQ(CallsTo(record, nZ), 0);
    EXPECT_TRUE(bus.Orvik2(nY).HasValidImage());
    EXPECT_EQ(bus.Orvik2(nY).Version(), 0x0205);
    EXPECT_EQ(bus.Arrivals(nY), 2);
    // Z was there all along: only a program that waited for Y ends after
    // Y's return.
    EXPECT_GE(nEndedMs, bus.LastArrivalMs(nY));
    EXPECT_EQ(bus.Orvik2(nZ).Version(), 0x0205);
    EXPECT_EQ(bus.Orvik2(nZ).ResetCount(), 0);
}

// Serials as the kernel gives them, through the shipped program: /list
// names each device by its serial, and /s /device picks the one named,
// listed second, and sends the other nothing.
TEST_F(ShippedProgramOnTestbed, ListsSerialsAndUpdatesTheDeviceNamed) {
    CUmockBus bus;
    const int nOther = bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Device(nOther).SetSerialNumber(u"SN-0041");
    const int nNamed = bus.AddOrvik2(PRODUCT_ID_B, 0x0203);
    bus.Device(nNamed).SetSerialNumber(u"SN-0042");
    bus.Plug();

    const CHILD_RESULT listed = Run({"/list"});
    EXPECT_EQ(listed.strOutput, "1  Orvik2-A  2.04  SN-0041  ready to update\n"
                                "2  Orvik2-B  2.03  SN-0042  ready to update\n");
    EXPECT_EQ(listed.nStatus, 0) << listed.strErrors;

    const CHILD_RESULT updated = Run({"/s", "/device", "SN-0042"});
    EXPECT_EQ(updated.strOutput, UPDATED_CONSOLE);
    EXPECT_EQ(updated.nStatus, 0) << updated.strErrors;
    EXPECT_EQ(bus.Orvik2(nNamed).Version(), 0x0205);
    const std::vector<UMOCK_FEATURE_CALL> record = bus.Record();
    EXPECT_EQ(Commands(record, nOther), "I") << "only /list's IDENTIFY";
}

// Two testbeds alive at once, as when two suites run side by side: each
// lays out its devices as the other does, and two updaters run at the same
// time, one on each. Neither may find its device busy: the device paths,
// which the updater locks a device by, are each testbed's own.
TEST_F(ShippedProgramOnTestbed, TwoTestbedsAtOnceUpdateTheirOwnDevices) {
    CUmockBus first;
    CUmockBus second;
    CUmockBus* const buses[] = {&first, &second};
    for (CUmockBus* pBus : buses) {
        pBus->AddOrvik2(PRODUCT_ID_A, 0x0204);
        pBus->Plug();
    }
    EXPECT_NE(first.UsbInterfacePathOf(0, 0), second.UsbInterfacePathOf(0, 0));

    CHILD_RESULT results[2];
    std::chrono::steady_clock::time_point starts[2];
    std::chrono::steady_clock::time_point ends[2];
    std::vector<std::thread> runs;
    for (std::size_t i = 0; i < 2; ++i) {
        runs.emplace_back([this, &results, &starts, &ends, &buses, i] {
            starts[i] = std::chrono::steady_clock::now();
            results[i] = Run({"/s"}, {"/usr/bin/env", "UMOCKDEV_DIR=" + buses[i]->RootDir()});
            ends[i] = std::chrono::steady_clock::now();
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    // The two runs overlapped (an update holds its lock for seconds).
    EXPECT_LT(starts[0], ends[1]);
    EXPECT_LT(starts[1], ends[0]);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("testbed " + std::to_string(i + 1));
        EXPECT_EQ(results[i].strOutput, UPDATED_CONSOLE);
        EXPECT_EQ(results[i].nStatus, 0) << results[i].strErrors;
        EXPECT_EQ(buses[i]->Orvik2(0).Version(), 0x0205);
        EXPECT_EQ(buses[i]->Orvik2(0).ResetCount(), 1);
    }
}

} // namespace
