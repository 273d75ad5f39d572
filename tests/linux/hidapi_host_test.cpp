// The hidapi host: one interface per path from hidapi's list, and the real
// host of this machine, which has no hidraw devices.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hidapi/hidapi.h>

#include "hosts/linux/hid_host_hidapi.h"
#include "tests/support/own_last_errors.h"

namespace {

// Builds a hidapi list as hid_enumerate returns it.
class CDeviceList {
public:
    void Add(const char* pszPath, std::uint16_t nVendor, std::uint16_t nProduct,
             std::uint16_t nRelease, std::uint16_t nPage, std::uint16_t nUsage,
             const wchar_t* pszSerial = nullptr) {
        hid_device_info info{};
        info.serial_number = const_cast<wchar_t*>(pszSerial);
        info.path = const_cast<char*>(pszPath);
        info.vendor_id = nVendor;
        info.product_id = nProduct;
        info.release_number = nRelease;
        info.usage_page = nPage;
        info.usage = nUsage;
        m_entries.push_back(info);
    }
    const hid_device_info* Head() {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            m_entries[i].next = i + 1 < m_entries.size() ? &m_entries[i + 1] : nullptr;
        }
        return m_entries.empty() ? nullptr : &m_entries[0];
    }

private:
    std::vector<hid_device_info> m_entries;
};

TEST(HidapiInterfaces, EachPathOnceWithItsTopLevelUsage) {
    CDeviceList list;
    // A mouse whose descriptor nests a pointer collection, listed twice.
    list.Add("/dev/hidraw0", 0x046D, 0xC077, 0x7200, 0x01, 0x02);
    list.Add("/dev/hidraw0", 0x046D, 0xC077, 0x7200, 0x01, 0x01);
    // An Orvik2 update interface, then an entry for a nested collection.
    list.Add("/dev/hidraw1", 0x3F1A, 0x1001, 0x0204, 0x01, 0x00);
    list.Add("/dev/hidraw1", 0x3F1A, 0x1001, 0x0204, 0xFF00, 0x06);
    list.Add("", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00);
    list.Add("/dev/hidraw2", 0x3F1A, 0x1002, 0x0203, 0x01, 0x06);
    list.Add("/dev/hidraw0", 0x046D, 0xC077, 0x7200, 0x0C, 0x01);

    const std::vector<HIDAPI_INTERFACE> interfaces = CollectInterfaces(list.Head());
    ASSERT_EQ(interfaces.size(), 3u);
    const struct {
        const char* pszPath;
        std::uint16_t nProduct, nRelease, nPage, nUsage;
    } expected[] = {
        {"/dev/hidraw0", 0xC077, 0x7200, 0x01, 0x02},
        {"/dev/hidraw1", 0x1001, 0x0204, 0x01, 0x00},
        {"/dev/hidraw2", 0x1002, 0x0203, 0x01, 0x06},
    };
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        SCOPED_TRACE(expected[i].pszPath);
        EXPECT_EQ(interfaces[i].strPath, expected[i].pszPath);
        EXPECT_EQ(interfaces[i].nProductId, expected[i].nProduct);
        EXPECT_EQ(interfaces[i].nRelease, expected[i].nRelease);
        EXPECT_EQ(interfaces[i].nUsagePage, expected[i].nPage);
        EXPECT_EQ(interfaces[i].nUsage, expected[i].nUsage);
    }
    EXPECT_TRUE(CollectInterfaces(nullptr).empty());
}

// The serial that hidapi lists for a path, as UTF-16 code units: none, cut
// at the 126 units a USB string can hold, a pair whole or not at all.
TEST(HidapiInterfaces, KeepTheSerialOfTheirFirstEntryWithinItsBounds) {
    const std::wstring str126(126, L'7');
    const std::wstring strLonger = std::wstring(125, L'7') + L"\U0001F600";
    const std::wstring str127 = str126 + L"8";
    CDeviceList list;
    list.Add("/dev/hidraw0", 0x3F1A, 0x1001, 0x0204, 0x01, 0x00, L"SN-0042");
    list.Add("/dev/hidraw0", 0x3F1A, 0x1001, 0x0204, 0x01, 0x06, L"nested entry");
    list.Add("/dev/hidraw1", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00);
    list.Add("/dev/hidraw2", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00, L"\u00e9\U0001F600");
    list.Add("/dev/hidraw3", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00, str126.c_str());
    list.Add("/dev/hidraw4", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00, strLonger.c_str());
    list.Add("/dev/hidraw5", 0x3F1A, 0x1002, 0x0204, 0x01, 0x00, str127.c_str());

    const std::vector<HIDAPI_INTERFACE> interfaces = CollectInterfaces(list.Head());
    ASSERT_EQ(interfaces.size(), 6u);
    EXPECT_EQ(interfaces[0].strSerial, u"SN-0042");
    EXPECT_EQ(interfaces[1].strSerial, u"");
    EXPECT_EQ(interfaces[2].strSerial, u"\u00e9\U0001F600");
    EXPECT_EQ(interfaces[3].strSerial, std::u16string(126, u'7'));
    EXPECT_EQ(interfaces[4].strSerial, std::u16string(125, u'7'));
    EXPECT_EQ(interfaces[5].strSerial, std::u16string(126, u'7'));
}

TEST(HidapiStrings, StoredAsUtf16LeWithinTheBuffer) {
    const struct {
        const char* pszName;
        std::wstring strText;
        std::uint32_t nLength;
        std::vector<std::uint8_t> expected; // the buffer after the call (0xCC untouched)
    } cases[] = {
        {"short text ends with a zero unit",
         L"Orvik",
         14,
         {'O', 0, 'r', 0, 'v', 0, 'i', 0, 'k', 0, 0, 0, 0xCC, 0xCC}},
        {"exactly full: no zero unit", L"Orvik", 10, {'O', 0, 'r', 0, 'v', 0, 'i', 0, 'k', 0}},
        {"too long: cut at the buffer", L"Orvik2-A", 6, {'O', 0, 'r', 0, 'v', 0}},
        {"odd length: whole units only", L"ab", 5, {'a', 0, 'b', 0, 0xCC}},
        {"Latin-1 and BMP", L"\u00E9\u0100", 8, {0xE9, 0x00, 0x00, 0x01, 0, 0, 0xCC, 0xCC}},
        {"outside the BMP: a surrogate pair", L"\U0001F600", 6, {0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"a pair that does not fit is left out", L"a\U0001F600", 4, {'a', 0, 0, 0}},
        {"empty", L"", 4, {0, 0, 0xCC, 0xCC}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::vector<std::uint8_t> buffer(c.expected.size(), 0xCC);
        ASSERT_EQ(buffer.size(), c.nLength);
        StoreUtf16Le(c.strText.c_str(), buffer.data(), c.nLength);
        EXPECT_EQ(buffer, c.expected);
    }
}

// This machine has no hidraw nodes: the real host lists nothing, and calls
// on what does not exist fail cleanly.
TEST(HidapiHost, FindsNothingHereAndRefusesWhatDoesNotExist) {
    CHidapiHost host;
    for (int nRound = 0; nRound < 2; ++nRound) {
        const HID_SET hSet = host.OpenSet();
        ASSERT_NE(hSet, HID_SET_NONE);
        EXPECT_FALSE(host.EnumInterface(hSet, 0));
        EXPECT_EQ(host.GetDetailSize(hSet, 0), 0u);
        std::uint8_t byDetail[64] = {};
        EXPECT_FALSE(host.GetDetail(hSet, 0, byDetail, sizeof byDetail));
        host.CloseSet(hSet);
        EXPECT_FALSE(host.EnumInterface(hSet, 0));
    }
    host.CloseSet(HID_SET_NONE);

    // A detail record naming a node that does not exist, and malformed ones.
    std::uint8_t byDetail[64] = {};
    std::memcpy(byDetail + 10, "/dev/hidraw-none", 17);
    EXPECT_EQ(host.Open(byDetail, sizeof byDetail), HID_INVALID_HANDLE);
    EXPECT_FALSE(host.LastErrorText().empty());
    std::uint8_t byUnterminated[16];
    std::memset(byUnterminated, 'x', sizeof byUnterminated);
    EXPECT_EQ(host.Open(byUnterminated, sizeof byUnterminated), HID_INVALID_HANDLE);
    EXPECT_EQ(host.Open(nullptr, 0), HID_INVALID_HANDLE);

    // Handles that were never opened.
    for (HID_HANDLE hDevice : {HID_HANDLE_NONE, HID_INVALID_HANDLE, HID_HANDLE{7}}) {
        host.Close(hDevice);
        HID_ATTRIBUTES attributes{HID_ATTRIBUTES_SIZE, 1, 2, 3};
        EXPECT_FALSE(host.GetAttributes(hDevice, &attributes));
        EXPECT_EQ(attributes.VendorID, 1);
        HID_CAPS caps{};
        EXPECT_FALSE(host.GetCaps(hDevice, &caps));
        std::uint8_t byText[100];
        EXPECT_FALSE(host.GetString(hDevice, HID_STRING_PRODUCT, byText, sizeof byText));
        std::uint8_t byReport[40];
        std::memset(byReport, 0x5A, sizeof byReport);
        EXPECT_FALSE(host.SetFeature(hDevice, byReport, sizeof byReport));
        EXPECT_FALSE(host.GetFeature(hDevice, byReport, sizeof byReport));
        EXPECT_EQ(byReport[0], 0x5A);
        EXPECT_EQ(byReport[39], 0x5A);
    }
}

} // namespace

// Two threads fail one after the other, and each reads what its own call
// left: a thread of /all never reports another device's error.
TEST(HidapiHost, EachThreadReadsItsOwnLastError) {
    CHidapiHost host;
    ExpectOwnLastErrors(
        host, [&] { EXPECT_EQ(host.Open(nullptr, 0), HID_INVALID_HANDLE); }, L"Invalid argument",
        [&] {
            std::uint8_t byDetail[64] = {};
            EXPECT_FALSE(host.GetDetail(HID_SET_NONE, 0, byDetail, sizeof byDetail));
        },
        L"No such device");
}

// What stderr hears about a node that may not be opened: only for an
// Orvik2 node refused for want of permission, with the node, the reason,
// the udev rule and the group-based alternative, and where they are told:
// the Linux host's README for a program of the source tree, the manual
// page (which an installed system has, unlike the README) for a package's.
TEST(HidapiRefusedNode, NamedOnlyForAnOrvik2NodeRefusedForPermission) {
    const struct {
        std::uint16_t nVendor, nProduct;
        int nError;
        bool bTold;
    } cases[] = {
        {0x3F1A, 0x1001, EACCES, true},  {0x3F1A, 0x1002, EPERM, true},
        {0x3F1A, 0x1001, ENOENT, false}, {0x3F1A, 0x1001, 0, false},
        {0x3F1A, 0x1003, EACCES, false}, {0x046D, 0x1001, EACCES, false},
    };
    for (const char* pszPackage : {static_cast<const char*>(nullptr), "orvik-update"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.nVendor << ":" << c.nProduct << " "
                                            << std::dec << c.nError << " package "
                                            << (pszPackage != nullptr ? pszPackage : "none"));
            const std::string strText =
                RefusedNodeText("/dev/hidraw7", c.nVendor, c.nProduct, c.nError, pszPackage);
            if (!c.bTold) {
                EXPECT_EQ(strText, "");
                continue;
            }
            EXPECT_EQ(
                strText.rfind("orvik-update: cannot open /dev/hidraw7, an Orvik2 device: ", 0), 0u)
                << strText;
            EXPECT_NE(strText.find(std::strerror(c.nError)), std::string::npos) << strText;
            EXPECT_EQ(strText.back(), '\n');
            if (pszPackage == nullptr) {
                EXPECT_NE(strText.find("70-orvik-update.rules"), std::string::npos) << strText;
                EXPECT_NE(strText.find("GROUP=\"plugdev\", MODE=\"0660\""), std::string::npos)
                    << strText;
                EXPECT_NE(strText.find("hosts/linux/README.md"), std::string::npos) << strText;
                continue;
            }
            EXPECT_NE(strText.find("udev rule of the package orvik-update"), std::string::npos)
                << strText;
            EXPECT_NE(strText.find("log in again"), std::string::npos) << strText;
            EXPECT_NE(strText.find("group you are in"), std::string::npos) << strText;
            EXPECT_NE(strText.find("PERMISSIONS in\n  \"man orvik-update\""), std::string::npos)
                << strText;
            EXPECT_EQ(strText.find("cmake --install"), std::string::npos) << strText;
            EXPECT_EQ(strText.find("README"), std::string::npos) << strText;
        }
    }
}

// The host as a user without the right to the node meets it: a node file
// that only its owner (root) may open, opened by a child that runs as
// nobody. Each failed open fails cleanly; stderr is told once, stdout
// nothing.
TEST(HidapiRefusedNode, StderrIsToldOnceAndStdoutNothing) {
    char szFolder[] = "/tmp/orvik-hidraw-XXXXXX";
    ASSERT_NE(::mkdtemp(szFolder), nullptr);
    ASSERT_EQ(::chmod(szFolder, 0755), 0);
    const std::string strNode = std::string(szFolder) + "/hidraw9";
    const int nNode = ::open(strNode.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(nNode, 0);
    ::close(nNode);
    if (::geteuid() != 0) {
        // Without root, only the mode keeps the owner out.
        ASSERT_EQ(::chmod(strNode.c_str(), 0), 0);
    }

    int nOut[2];
    int nErr[2];
    ASSERT_EQ(::pipe(nOut), 0);
    ASSERT_EQ(::pipe(nErr), 0);
    const pid_t nChild = ::fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        ::dup2(nOut[1], STDOUT_FILENO);
        ::dup2(nErr[1], STDERR_FILENO);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(3);
        }
        std::vector<std::uint8_t> detail(10 + strNode.size() + 1 + 2, 0);
        const std::uint16_t header[5] = {0x3F1A, 0x1002, 0x0204, 0x0001, 0x0000};
        std::memcpy(detail.data(), header, sizeof header);
        std::memcpy(detail.data() + 10, strNode.c_str(), strNode.size() + 1);
        int nStatus = 0;
        {
            CHidapiHost host;
            for (int i = 0; i < 3; ++i) {
                if (host.Open(detail.data(), static_cast<std::uint32_t>(detail.size())) !=
                        HID_INVALID_HANDLE ||
                    host.LastErrorText().empty()) {
                    nStatus = 4;
                }
            }
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(nStatus);
    }
    ::close(nOut[1]);
    ::close(nErr[1]);
    const auto ReadAll = [](int nFd) {
        std::string str;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(nFd, buffer, sizeof buffer)) > 0) {
            str.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(nFd);
        return str;
    };
    const std::string strOut = ReadAll(nOut[0]);
    const std::string strErr = ReadAll(nErr[0]);
    int nStatus = -1;
    ASSERT_EQ(::waitpid(nChild, &nStatus, 0), nChild);
    ::unlink(strNode.c_str());
    ::rmdir(szFolder);

    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(strOut, "");
    EXPECT_EQ(strErr, RefusedNodeText(strNode.c_str(), 0x3F1A, 0x1002, EACCES, nullptr));
}
