// The Win32 HID host on Wine's own HID stack, which lists a mouse and a
// keyboard of vendor 0x845E (sometimes only one of them at first), and no
// device of the family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/chid.h"
#include "firmware/orvik_defs.h"
#include "hosts/win32/feature_io.h"
#include "platform/platform_services.h"

namespace {

constexpr std::uint16_t WINE_VENDOR_ID = 0x845E;

struct INTERFACE_SEEN {
    std::uint32_t nIndex;
    std::vector<std::uint8_t> detail;
    bool bOpened;
    HID_ATTRIBUTES attributes;
    bool bHaveCaps;
    HID_CAPS caps;
};

// Walks the present interfaces the way discovery does, keeping what each
// step gave.
std::vector<INTERFACE_SEEN> WalkInterfaces() {
    std::vector<INTERFACE_SEEN> seen;
    HID_SET hSet = HidHost().OpenSet();
    if (hSet == HID_SET_NONE) {
        ADD_FAILURE() << "no interface set: " << HidHost().LastErrorText();
        return seen;
    }
    for (std::uint32_t nIndex = 0; HidHost().EnumInterface(hSet, nIndex); ++nIndex) {
        INTERFACE_SEEN item{nIndex, {}, false, {}, false, {}};
        std::uint32_t nSize = HidHost().GetDetailSize(hSet, nIndex);
        EXPECT_GT(nSize, 0u) << "index " << nIndex;
        item.detail.resize(nSize);
        EXPECT_TRUE(HidHost().GetDetail(hSet, nIndex, item.detail.data(), nSize));
        HID_HANDLE hDevice = HidHost().Open(item.detail.data(), nSize);
        item.bOpened = hDevice != HID_INVALID_HANDLE;
        if (item.bOpened) {
            item.attributes.Size = HID_ATTRIBUTES_SIZE;
            EXPECT_TRUE(HidHost().GetAttributes(hDevice, &item.attributes));
            item.bHaveCaps = HidHost().GetCaps(hDevice, &item.caps);
            HidHost().Close(hDevice);
        }
        seen.push_back(item);
    }
    HidHost().CloseSet(hSet);
    return seen;
}

class Win32HidHost : public ::testing::Test {
protected:
    CPlatformServices m_services;
};

} // namespace

TEST_F(Win32HidHost, ListsOpensAndDescribesWinesOwnDevices) {
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty()) << "hid.dll or SetupDi found no interface";
    int nWine = 0;
    for (const INTERFACE_SEEN& item : seen) {
        ASSERT_TRUE(item.bOpened) << "index " << item.nIndex << ": " << HidHost().LastErrorText();
        EXPECT_EQ(item.attributes.Size, HID_ATTRIBUTES_SIZE);
        EXPECT_NE(item.attributes.VendorID, DEVICE_VENDOR_ID);
        if (item.attributes.VendorID == WINE_VENDOR_ID) {
            ++nWine;
            ASSERT_TRUE(item.bHaveCaps);
            // Generic desktop: the mouse (2) or the keyboard (6).
            EXPECT_EQ(item.caps.UsagePage, 1);
            EXPECT_TRUE(item.caps.Usage == 2 || item.caps.Usage == 6) << item.caps.Usage;
        }
    }
    EXPECT_GE(nWine, 1);
}

TEST_F(Win32HidHost, DiscoveryFindsNoFamilyDeviceOnWine) {
    CHID hid;
    EXPECT_EQ(hid.FindDevice(), 0);
    EXPECT_EQ(hid.m_nVersion, 0);
    EXPECT_EQ(hid.m_nVendorId, 0);
    EXPECT_EQ(hid.m_hDevice, HID_HANDLE_NONE);
}

TEST_F(Win32HidHost, RefusesWhatItCannotUse) {
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty());
    std::vector<std::uint8_t> detail = seen.front().detail;
    const auto nSize = static_cast<std::uint32_t>(detail.size());

    // A record whose path does not end inside the given size is not read
    // past it.
    EXPECT_EQ(HidHost().Open(detail.data(), nSize - 2), HID_INVALID_HANDLE);
    EXPECT_FALSE(HidHost().LastErrorText().empty());
    EXPECT_EQ(HidHost().Open(detail.data(), 2), HID_INVALID_HANDLE);
    EXPECT_EQ(HidHost().Open(nullptr, nSize), HID_INVALID_HANDLE);

    HID_SET hSet = HidHost().OpenSet();
    ASSERT_NE(hSet, HID_SET_NONE);
    const auto nCount = static_cast<std::uint32_t>(seen.size());
    std::vector<std::uint8_t> small(nSize - 2);
    EXPECT_FALSE(
        HidHost().GetDetail(hSet, 0, small.data(), static_cast<std::uint32_t>(small.size())));
    EXPECT_FALSE(HidHost().GetDetail(hSet, 0, small.data(), 2));
    // Past the last interface, and on no set at all.
    EXPECT_FALSE(HidHost().EnumInterface(hSet, nCount + 100));
    EXPECT_EQ(HidHost().GetDetailSize(hSet, nCount + 100), 0u);
    EXPECT_FALSE(HidHost().EnumInterface(HID_SET_NONE, 0));
    // Indexes may be visited in any order.
    EXPECT_TRUE(HidHost().EnumInterface(hSet, nCount - 1));
    EXPECT_TRUE(HidHost().EnumInterface(hSet, 0));
    HidHost().CloseSet(hSet);
    HidHost().CloseSet(HID_SET_NONE);
    HidHost().Close(HID_HANDLE_NONE);
    HidHost().Close(HID_INVALID_HANDLE);
}

TEST_F(Win32HidHost, WrongAttributesSizeLeavesRecordUntouched) {
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty());
    std::vector<std::uint8_t> detail = seen.front().detail;
    HID_HANDLE hDevice = HidHost().Open(detail.data(), static_cast<std::uint32_t>(detail.size()));
    ASSERT_NE(hDevice, HID_INVALID_HANDLE);
    HID_ATTRIBUTES attributes{0, 0x1111, 0x2222, 0x3333};
    EXPECT_FALSE(HidHost().GetAttributes(hDevice, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x1111);
    EXPECT_EQ(attributes.ProductID, 0x2222);
    EXPECT_EQ(attributes.VersionNumber, 0x3333);
    HidHost().Close(hDevice);
}

TEST_F(Win32HidHost, FailedGetFeatureLeavesBufferAsItWas) {
    // Wine's mouse and keyboard declare no feature report 0: the call fails,
    // refused by the class driver at once rather than given up at the bound.
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty());
    std::vector<std::uint8_t> detail = seen.front().detail;
    HID_HANDLE hDevice = HidHost().Open(detail.data(), static_cast<std::uint32_t>(detail.size()));
    ASSERT_NE(hDevice, HID_INVALID_HANDLE);
    std::uint8_t buffer[40];
    for (std::size_t i = 0; i < sizeof(buffer); ++i) {
        buffer[i] = static_cast<std::uint8_t>(i == 0 ? 0 : 0xA0 + i);
    }
    std::uint8_t before[40];
    std::memcpy(before, buffer, sizeof(buffer));
    const ULONGLONG nStartMs = ::GetTickCount64();
    EXPECT_FALSE(HidHost().GetFeature(hDevice, buffer, sizeof(buffer)));
    EXPECT_EQ(std::memcmp(before, buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(HidHost().LastErrorText().empty());
    EXPECT_FALSE(HidHost().SetFeature(hDevice, buffer, sizeof(buffer)));
    EXPECT_LT(::GetTickCount64() - nStartMs, FEATURE_REQUEST_TIMEOUT_MS);
    HidHost().Close(hDevice);
}

// The physical device of an interface comes from the configuration
// manager's node above its HID collection. Wine 8's configuration manager
// finds no node by a set's device (CM_Get_Parent fails), so there the name is
// empty and discovery takes each interface for a device of its own; either
// way the name is the same at every call and never the interface's path.
TEST_F(Win32HidHost, NamesThePhysicalDeviceAboveEachInterfaceOrNone) {
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty());
    // The records of the set just walked are known to the host.
    HID_SET hSet = HidHost().OpenSet();
    ASSERT_NE(hSet, HID_SET_NONE);
    for (const INTERFACE_SEEN& item : seen) {
        std::vector<std::uint8_t> detail(item.detail.size());
        const auto nSize = static_cast<std::uint32_t>(detail.size());
        ASSERT_TRUE(HidHost().GetDetail(hSet, item.nIndex, detail.data(), nSize));
        const std::string strKey = HidHost().PhysicalDeviceKey(detail.data(), nSize);
        EXPECT_EQ(HidHost().PhysicalDeviceKey(detail.data(), nSize), strKey);
        EXPECT_EQ(strKey.find('{'), std::string::npos) << strKey;
        std::printf("interface %u: physical device '%s'\n", item.nIndex, strKey.c_str());
    }
    HidHost().CloseSet(hSet);
    // A record that names no interface names no device.
    EXPECT_EQ(HidHost().PhysicalDeviceKey(nullptr, 0), "");
    EXPECT_EQ(HidHost().PhysicalDeviceKey(seen.front().detail.data(), 2), "");
}

// Threads that walk sets of their own at once, as the connections of /all
// search: each walk sees what a walk alone sees, every record's physical
// device included, though other sets open and close meanwhile.
TEST_F(Win32HidHost, SetsWalkedAtOnceEachKeepTheirOwnDevices) {
    struct WALKED {
        std::vector<std::uint8_t> detail;
        std::string strDevice;
    };
    const auto Walk = [] {
        std::vector<WALKED> walked;
        const HID_SET hSet = HidHost().OpenSet();
        if (hSet == HID_SET_NONE) {
            return walked;
        }
        for (std::uint32_t nIndex = 0; HidHost().EnumInterface(hSet, nIndex); ++nIndex) {
            WALKED item;
            item.detail.resize(HidHost().GetDetailSize(hSet, nIndex));
            const auto nSize = static_cast<std::uint32_t>(item.detail.size());
            if (nSize != 0 && HidHost().GetDetail(hSet, nIndex, item.detail.data(), nSize)) {
                item.strDevice = HidHost().PhysicalDeviceKey(item.detail.data(), nSize);
            }
            walked.push_back(std::move(item));
        }
        HidHost().CloseSet(hSet);
        return walked;
    };
    const std::vector<WALKED> alone = Walk();
    ASSERT_FALSE(alone.empty());

    constexpr int THREADS = 4;
    constexpr int ROUNDS = 25;
    std::vector<int> nDiffering(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int nRound = 0; nRound < ROUNDS; ++nRound) {
                const std::vector<WALKED> walked = Walk();
                bool bSame = walked.size() == alone.size();
                for (std::size_t i = 0; bSame && i < walked.size(); ++i) {
                    bSame = walked[i].detail == alone[i].detail &&
                            walked[i].strDevice == alone[i].strDevice;
                }
                nDiffering[t] += bSame ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(nDiffering, std::vector<int>(THREADS, 0));
}

// The serial string of each of Wine's devices: whatever Wine answers, the
// call fails with a reason or writes within the length it was given.
TEST_F(Win32HidHost, SerialStringStaysWithinItsBuffer) {
    const std::vector<INTERFACE_SEEN> seen = WalkInterfaces();
    ASSERT_FALSE(seen.empty());
    for (const INTERFACE_SEEN& item : seen) {
        HID_HANDLE hDevice =
            HidHost().Open(item.detail.data(), static_cast<std::uint32_t>(item.detail.size()));
        ASSERT_NE(hDevice, HID_INVALID_HANDLE);
        std::uint8_t buffer[260];
        std::memset(buffer, 0x5A, sizeof buffer);
        if (HidHost().GetString(hDevice, HID_STRING_SERIAL_NUMBER, buffer, 254)) {
            EXPECT_EQ(buffer[254], 0x5A);
            EXPECT_EQ(buffer[259], 0x5A);
            unsigned nUnits = 0;
            while (nUnits < 127 && (buffer[2 * nUnits] != 0 || buffer[2 * nUnits + 1] != 0)) {
                ++nUnits;
            }
            std::printf("interface %u: serial of %u code units\n", item.nIndex, nUnits);
        } else {
            EXPECT_FALSE(HidHost().LastErrorText().empty());
            std::printf("interface %u: no serial\n", item.nIndex);
        }
        HidHost().Close(hDevice);
    }
}
