// The simulator's command line: what it attaches, which faults it sets and
// what reaches the program entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/orvik_defs.h"
#include "hosts/sim/sim_device.h"
#include "hosts/sim/sim_options.h"
#include "hosts/sim/sim_orvik2.h"

namespace {

bool Parse(const std::vector<std::wstring>& args, SIM_OPTIONS* pOptions, std::wstring* pstrError) {
    std::vector<const wchar_t*> argv{L"orvik-update-sim"};
    for (const std::wstring& strArg : args) {
        argv.push_back(strArg.c_str());
    }
    return ParseSimOptions(static_cast<int>(argv.size()), argv.data(), pOptions, pstrError);
}

struct DEVICES_CASE {
    std::vector<std::wstring> args;
    std::vector<std::wstring> entryArgs; // after argv[0]
    std::vector<std::pair<SIM_MODEL_ID, std::uint16_t>> devices;
    bool bVirtualTime;
    std::wstring strTrace;
};

TEST(SimOptions, SplitsTheCommandLine) {
    const DEVICES_CASE cases[] = {
        {{}, {}, {{SIM_MODEL_ORVIK2_A, 0x0204}}, false, L""},
        {{L"--sim-none"}, {}, {}, false, L""},
        {{L"/s", L"--sim-none", L"/log", L"x.log"}, {L"/s", L"/log", L"x.log"}, {}, false, L""},
        {{L"--sim-device=B:0203", L"/S"}, {L"/S"}, {{SIM_MODEL_ORVIK2_B, 0x0203}}, false, L""},
        {{L"--sim-device=other", L"--sim-device=orvik3:0300", L"--sim-device=A:01fF"},
         {},
         {{SIM_MODEL_OTHER, 0x0204}, {SIM_MODEL_ORVIK3, 0x0300}, {SIM_MODEL_ORVIK2_A, 0x01FF}},
         false,
         L""},
        {{L"--sim-virtual-time", L"x", L"--sim-trace=t r.txt", L"-sim-none", L"--sim"},
         {L"x", L"-sim-none", L"--sim"},
         {{SIM_MODEL_ORVIK2_A, 0x0204}},
         true,
         L"t r.txt"},
    };
    for (const DEVICES_CASE& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        SIM_OPTIONS options;
        std::wstring strError = L"stale";
        ASSERT_TRUE(Parse(c.args, &options, &strError)) << testing::PrintToString(strError);
        EXPECT_TRUE(strError.empty());
        std::vector<std::wstring> entryArgs{L"orvik-update-sim"};
        entryArgs.insert(entryArgs.end(), c.entryArgs.begin(), c.entryArgs.end());
        EXPECT_EQ(options.args, entryArgs);
        ASSERT_EQ(options.devices.size(), c.devices.size());
        for (std::size_t i = 0; i < c.devices.size(); ++i) {
            EXPECT_EQ(options.devices[i].nModel, c.devices[i].first) << i;
            EXPECT_EQ(options.devices[i].nVersion, c.devices[i].second) << i;
        }
        EXPECT_EQ(options.bVirtualTime, c.bVirtualTime);
        EXPECT_EQ(options.strTraceFile, c.strTrace);
        EXPECT_FALSE(options.bFaults);
    }
}

TEST(SimOptions, ALockThatCannotBeHadKeepsItsReason) {
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(Parse({L"--sim-lock-unavailable=no Global namespace: here", L"/list"}, &options,
                      &strError));
    EXPECT_EQ(options.strLockUnavailable, L"no Global namespace: here");
    EXPECT_EQ(options.args, (std::vector<std::wstring>{L"orvik-update-sim", L"/list"}));
    ASSERT_TRUE(Parse({}, &options, &strError));
    EXPECT_EQ(options.strLockUnavailable, L"") << "locks work unless told";
}

TEST(SimOptions, ArgvZeroIsNeverAnOption) {
    const wchar_t* argv[] = {L"--sim-bogus", L"/s"};
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(ParseSimOptions(2, argv, &options, &strError));
    EXPECT_EQ(options.args, (std::vector<std::wstring>{L"--sim-bogus", L"/s"}));
}

TEST(SimOptions, ReadsEachFault) {
    struct CASE {
        std::wstring strFault;
        bool (*pfnCheck)(const SIM_FAULTS&);
    };
    const CASE cases[] = {
        {L"refuse=30:85",
         [](const SIM_FAULTS& f) { return f.nRefuseBlock == 30u && f.byRefuseStatus == 0x85; }},
        {L"refuse=0:ff",
         [](const SIM_FAULTS& f) { return f.nRefuseBlock == 0u && f.byRefuseStatus == 0xFF; }},
        {L"bad-reply=7", [](const SIM_FAULTS& f) { return f.nBadReplyBlock == 7u; }},
        {L"no-reply=186", [](const SIM_FAULTS& f) { return f.nNoReplyBlock == 186u; }},
        {L"unplug=4", [](const SIM_FAULTS& f) { return f.nUnplugBlock == 4u; }},
        {L"start-nak", [](const SIM_FAULTS& f) { return f.bStartNak; }},
        {L"start-no-reply", [](const SIM_FAULTS& f) { return f.bStartNoReply; }},
        {L"block-size=0", [](const SIM_FAULTS& f) { return f.nBlockSize == 0; }},
        {L"block-size=65535", [](const SIM_FAULTS& f) { return f.nBlockSize == 65535; }},
        {L"capacity=5963", [](const SIM_FAULTS& f) { return f.nCapacity == 5963; }},
        {L"eod-status=03", [](const SIM_FAULTS& f) { return f.byEodStatus == 0x03; }},
        {L"eod-bad-reply", [](const SIM_FAULTS& f) { return f.bEodBadReply; }},
        {L"eod-no-reply", [](const SIM_FAULTS& f) { return f.bEodNoReply; }},
        {L"no-return", [](const SIM_FAULTS& f) { return f.bNoReturn; }},
        {L"return-version=0204", [](const SIM_FAULTS& f) { return f.nReturnVersion == 0x0204; }},
        {L"return-delay=0", [](const SIM_FAULTS& f) { return f.nReturnDelayMs == 0u; }},
        {L"return-delay=6000", [](const SIM_FAULTS& f) { return f.nReturnDelayMs == 6000u; }},
        {L"reply-noise", [](const SIM_FAULTS& f) { return f.bReplyNoise; }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.strFault));
        SIM_OPTIONS options;
        std::wstring strError;
        ASSERT_TRUE(Parse({L"--sim-fault=" + c.strFault}, &options, &strError));
        EXPECT_TRUE(options.bFaults);
        EXPECT_TRUE(c.pfnCheck(options.faults));
    }

    // Faults add up; a repeated one takes the later value.
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(Parse(
        {L"--sim-fault=no-return", L"--sim-fault=refuse=1:02", L"/s", L"--sim-fault=refuse=2:03"},
        &options, &strError));
    EXPECT_TRUE(options.faults.bNoReturn);
    EXPECT_EQ(options.faults.nRefuseBlock, 2u);
    EXPECT_EQ(options.faults.byRefuseStatus, 0x03);
    EXPECT_EQ(options.args, (std::vector<std::wstring>{L"orvik-update-sim", L"/s"}));
}

TEST(SimOptions, RefusesWhatItDoesNotKnow) {
    const std::vector<std::wstring> cases[] = {
        {L"--sim-bogus"},
        {L"--sim-"},
        {L"--sim-None"},
        {L"--sim-none=1"},
        {L"--sim-virtual-time=yes"},
        {L"--sim-trace="},
        {L"--sim-trace"},
        {L"--sim-lock-unavailable="},
        {L"--sim-lock-unavailable"},
        {L"--sim-device"},
        {L"--sim-device="},
        {L"--sim-device=C"},
        {L"--sim-device=a"},
        {L"--sim-device=A:204"},
        {L"--sim-device=A:02045"},
        {L"--sim-device=A:02g4"},
        {L"--sim-device=A:"},
        {L"--sim-device=A", L"--sim-none"},
        {L"--sim-fault"},
        {L"--sim-fault="},
        {L"--sim-fault=explode"},
        {L"--sim-fault=refuse=3"},
        {L"--sim-fault=refuse=3:5"},
        {L"--sim-fault=refuse=3:123"},
        {L"--sim-fault=refuse=x:12"},
        {L"--sim-fault=refuse=-1:12"},
        {L"--sim-fault=bad-reply="},
        {L"--sim-fault=no-reply=1x"},
        {L"--sim-fault=unplug=99999999999"},
        {L"--sim-fault=start-nak=1"},
        {L"--sim-fault=no-return=0"},
        {L"--sim-fault=reply-noise=1"},
        {L"--sim-fault=eod-no-reply="},
        {L"--sim-fault=start-no-reply=0"},
        {L"--sim-fault=block-size=65536"},
        {L"--sim-fault=capacity=+5"},
        {L"--sim-fault=eod-status=3"},
        {L"--sim-fault=return-version=204"},
        {L"--sim-fault=return-delay=1.5"},
        {L"--sim-device=A:split:0204"},
        {L"--sim-device=A:0204:splits"},
        // An interface names a device attached before it, its usage in two digits.
        {L"--sim-interface=1:00"},
        {L"--sim-device=A", L"--sim-interface=2:00"},
        {L"--sim-device=A", L"--sim-interface=0:00"},
        {L"--sim-device=A", L"--sim-interface=1:0"},
        {L"--sim-device=A", L"--sim-interface=1"},
        {L"--sim-interface=1:00", L"--sim-device=A"},
        // A fault needs an Orvik2 to carry it.
        {L"--sim-none", L"--sim-fault=no-return"},
        {L"--sim-device=orvik3", L"--sim-device=A", L"--sim-fault=no-return"},
    };
    for (const std::vector<std::wstring>& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        SIM_OPTIONS options;
        std::wstring strError;
        EXPECT_FALSE(Parse(args, &options, &strError));
        EXPECT_FALSE(strError.empty());
    }
}

TEST(SimOptions, AttachesTheDevicesWithTheFaultsOnTheFirst) {
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(Parse({L"--sim-device=B:0203", L"--sim-device=other:0110", L"--sim-device=orvik3",
                       L"--sim-device=A", L"--sim-fault=unplug=5"},
                      &options, &strError));
    CVirtualClock clock;
    CSimBus bus(clock);
    AttachSimDevices(options, bus);
    ASSERT_EQ(bus.DeviceCount(), 4);
    EXPECT_EQ(bus.Device(0).ProductId(), PRODUCT_ID_B);
    EXPECT_EQ(bus.Device(0).Version(), 0x0203);
    EXPECT_EQ(bus.Orvik2(0).Faults().nUnplugBlock, 5u);
    EXPECT_NE(bus.Device(1).VendorId(), DEVICE_VENDOR_ID);
    EXPECT_EQ(bus.Device(1).Version(), 0x0110);
    EXPECT_FALSE(bus.Device(1).TakesFeatureReports());
    EXPECT_EQ(bus.Device(2).VendorId(), DEVICE_VENDOR_ID);
    EXPECT_EQ(bus.Device(2).ProductId(), PRODUCT_ID_A);
    EXPECT_EQ(bus.Device(3).ProductId(), PRODUCT_ID_A);
    EXPECT_FALSE(bus.Orvik2(3).Faults().nUnplugBlock.has_value());
    EXPECT_EQ(bus.InterfaceCount(), 4);
}

// A split device lists another interface where it is attached; each further
// interface follows what was given before it on the command line.
TEST(SimOptions, ListsSplitDevicesAndFurtherInterfacesInCommandLineOrder) {
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(
        Parse({L"--sim-device=B:0204:split", L"--sim-interface=1:06", L"--sim-device=A:0100",
               L"--sim-interface=1:00", L"--sim-device=orvik3:split"},
              &options, &strError))
        << testing::PrintToString(strError);
    EXPECT_TRUE(options.devices[0].bSplit);
    EXPECT_EQ(options.devices[0].nVersion, 0x0204);
    EXPECT_FALSE(options.devices[1].bSplit);
    EXPECT_TRUE(options.devices[2].bSplit);
    CVirtualClock clock;
    CSimBus bus(clock);
    AttachSimDevices(options, bus);
    ASSERT_EQ(bus.InterfaceCount(), 5);
    const std::pair<int, std::uint16_t> listed[] = {{0, 1}, {0, 6}, {1, 0}, {0, 0}, {2, 1}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(bus.Interface(i).nDevice, listed[i].first) << i;
        EXPECT_EQ(bus.Interface(i).nUsage, listed[i].second) << i;
    }
    // Only the update interface carries the feature report.
    EXPECT_EQ(bus.Interface(0).nFeatureReportLength, 0);
    EXPECT_EQ(bus.Interface(3).nFeatureReportLength, 40);
}

} // namespace

// ":serial=TEXT" comes last and takes the rest of the value, ':' included;
// without it a device keeps the serial the bus gives it in attach order.
TEST(SimOptions, GivesADeviceTheSerialItNames) {
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(Parse({L"--sim-device=A:0203:serial=LAB-7", L"--sim-device=B",
                       L"--sim-device=B:0204:split:serial=a:b:split", L"--sim-device=A:serial=",
                       L"--sim-device=orvik3:serial=\u00e9\U0001F600"},
                      &options, &strError))
        << testing::PrintToString(strError);
    ASSERT_EQ(options.devices.size(), 5u);
    EXPECT_EQ(options.devices[0].nVersion, 0x0203);
    EXPECT_EQ(options.devices[0].strSerial, L"LAB-7");
    EXPECT_FALSE(options.devices[1].strSerial.has_value());
    EXPECT_TRUE(options.devices[2].bSplit);
    EXPECT_EQ(options.devices[2].strSerial, L"a:b:split");
    EXPECT_EQ(options.devices[3].nVersion, SIM_DEFAULT_DEVICE_VERSION);
    EXPECT_EQ(options.devices[3].strSerial, L"");

    CVirtualClock clock;
    CSimBus bus(clock);
    AttachSimDevices(options, bus);
    EXPECT_EQ(bus.Device(0).SerialNumber(), u"LAB-7");
    EXPECT_EQ(bus.Device(1).SerialNumber(), u"SIM0002");
    EXPECT_EQ(bus.Device(2).SerialNumber(), u"a:b:split");
    EXPECT_EQ(bus.Device(3).SerialNumber(), u"");
    // Wide text is given to the device as UTF-16, a pair for U+1F600.
    EXPECT_EQ(bus.Device(4).SerialNumber(), u"\u00e9\U0001F600");

    for (const wchar_t* pszBad :
         {L"--sim-device=C:serial=X", L"--sim-device=A:02g4:serial=X", L"--sim-device=:serial=X"}) {
        EXPECT_FALSE(Parse({pszBad}, &options, &strError)) << testing::PrintToString(pszBad);
    }
}

TEST(SimOptions, AReplayAttachesItsDevicesAloneOnVirtualTime) {
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(
        Parse({L"/s", L"--sim-replay=field log.jsonl", L"--sim-trace=t.txt"}, &options, &strError));
    EXPECT_EQ(options.strReplayFile, L"field log.jsonl");
    EXPECT_TRUE(options.bVirtualTime);
    EXPECT_TRUE(options.devices.empty()) << "none of the usual devices";
    EXPECT_EQ(options.args, (std::vector<std::wstring>{L"orvik-update-sim", L"/s"}));

    const std::wstring strRefused = L"--sim-replay attaches the recorded devices alone: it "
                                    L"excludes --sim-none, --sim-device, --sim-interface and "
                                    L"--sim-fault";
    const std::vector<std::wstring> refused[] = {
        {L"--sim-replay=r.jsonl", L"--sim-device=A"},
        {L"--sim-device=A", L"--sim-replay=r.jsonl"},
        {L"--sim-replay=r.jsonl", L"--sim-none"},
        {L"--sim-replay=r.jsonl", L"--sim-interface=1:00"},
        {L"--sim-interface=1:00", L"--sim-replay=r.jsonl"},
        {L"--sim-replay=r.jsonl", L"--sim-fault=no-return"},
    };
    for (const std::vector<std::wstring>& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_FALSE(Parse(args, &options, &strError));
        EXPECT_EQ(strError, strRefused);
    }
    EXPECT_FALSE(Parse({L"--sim-replay="}, &options, &strError));
    EXPECT_EQ(strError, L"unknown simulator option: --sim-replay=");
}
