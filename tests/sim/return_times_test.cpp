// Devices away from the bus with a return time: each is back at its own
// time, however its leaving and plugging were mixed with the others'.
#include <string>

#include "tests/sim/sim_fixture.h"

namespace {

enum class ACT { LEAVE, UNPLUG, PLUG, RESET, LOOK };

struct STEP {
    std::uint64_t nAtMs;
    ACT act;
    int nDevice;                   // LEAVE, UNPLUG, PLUG, RESET
    std::uint64_t nReturnAtMs = 0; // LEAVE
    const char* pszPresent = "";   // LOOK: 'A'/'B' for a device listed, '.' for one away
};

STEP Leave(std::uint64_t nAtMs, int nDevice, std::uint64_t nReturnAtMs) {
    return {nAtMs, ACT::LEAVE, nDevice, nReturnAtMs};
}
STEP Unplug(std::uint64_t nAtMs, int nDevice) {
    return {nAtMs, ACT::UNPLUG, nDevice};
}
STEP Plug(std::uint64_t nAtMs, int nDevice) {
    return {nAtMs, ACT::PLUG, nDevice};
}
// RESET sent through the bus: the model leaves and returns after its delay.
STEP Reset(std::uint64_t nAtMs, int nDevice) {
    return {nAtMs, ACT::RESET, nDevice};
}
STEP Look(std::uint64_t nAtMs, const char* pszPresent) {
    return {nAtMs, ACT::LOOK, -1, 0, pszPresent};
}

// Which of the two devices a fresh snapshot lists, as "AB", "A.", ...
std::string Listed(CSimRig& rig) {
    const HID_SET hSet = rig.m_bus.OpenSet();
    std::string str;
    std::uint32_t nListed = 0;
    for (int i = 0; i < 2; ++i) {
        const bool bPresent = rig.m_bus.Device(i).IsPresent();
        str += bPresent ? static_cast<char>('A' + i) : '.';
        nListed += bPresent ? 1 : 0;
    }
    EXPECT_TRUE(nListed == 0 || rig.m_bus.EnumInterface(hSet, nListed - 1)) << str;
    EXPECT_FALSE(rig.m_bus.EnumInterface(hSet, nListed)) << str;
    rig.m_bus.CloseSet(hSet);
    return str;
}

TEST(ReturnTimes, EachDeviceIsBackAtItsLatestReturnTime) {
    constexpr int A = 0;
    constexpr int B = 1;
    constexpr std::uint64_t D = SIM_DEFAULT_RETURN_DELAY_MS;
    struct CASE {
        const char* pszName;
        std::vector<STEP> steps; // in time order
    };
    const CASE cases[] = {
        {"one plugged early, the other still back on time",
         {Leave(0, A, 1000), Leave(0, B, 2000), Plug(500, A), Look(500, "A."), Look(1999, "A."),
          Look(2000, "AB")}},
        {"plugged early and away again until later",
         {Leave(0, A, 1000), Plug(100, A), Leave(200, A, 3000), Look(1000, ".B"), Look(2999, ".B"),
          Look(3000, "AB")}},
        {"given a later time while away",
         {Leave(0, A, 1000), Leave(500, A, 3000), Look(1000, ".B"), Look(2999, ".B"),
          Look(3000, "AB")}},
        {"given a sooner time while away",
         {Leave(0, A, 3000), Leave(500, A, 1000), Look(999, ".B"), Look(1000, "AB"),
          Look(3000, "AB")}},
        {"unplugged for good after a return time",
         {Leave(0, A, 1000), Unplug(500, A), Look(1000, ".B"), Look(3'600'000, ".B")}},
        {"a return time already past", {Leave(100, A, 50), Look(100, "AB")}},
        {"both due at once",
         {Leave(0, B, 700), Leave(10, A, 700), Look(699, ".."), Look(700, "AB")}},
        {"a reset while the other is away for longer",
         {Leave(0, B, 5000), Reset(100, A), Look(D + 99, ".."), Look(D + 100, "A."),
          Look(4999, "A."), Look(5000, "AB")}},
        {"back from a reset, then after its second reset only",
         {Reset(0, A), Look(D, "AB"), Reset(D + 100, A), Look(2 * D + 99, ".B"),
          Look(2 * D + 100, "AB")}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        CSimRig rig;
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
        rig.m_bus.AddOrvik2(PRODUCT_ID_B, 0x0204);
        for (const STEP& step : c.steps) {
            SCOPED_TRACE(step.nAtMs);
            ASSERT_GE(step.nAtMs, rig.m_clock.NowMs());
            rig.m_clock.Advance(step.nAtMs - rig.m_clock.NowMs());
            CSimDevice& device = rig.m_bus.Device(step.nDevice < 0 ? 0 : step.nDevice);
            switch (step.act) {
            case ACT::LEAVE:
                device.Leave(step.nReturnAtMs);
                break;
            case ACT::UNPLUG:
                device.Unplug();
                break;
            case ACT::PLUG:
                device.Plug();
                break;
            case ACT::RESET: {
                // Each device has one interface, at its own index.
                const HID_HANDLE hDevice = rig.OpenAt(static_cast<std::uint32_t>(step.nDevice));
                ASSERT_NE(hDevice, HID_INVALID_HANDLE);
                REPORT request = CSimRig::Request(CMD_RESET);
                ASSERT_TRUE(rig.m_bus.SetFeature(hDevice, request.data(), 40));
                rig.m_bus.Close(hDevice);
                break;
            }
            case ACT::LOOK:
                EXPECT_EQ(Listed(rig), step.pszPresent);
                break;
            }
        }
    }
}

TEST(ReturnTimes, AModelThatLeftBeforeItWasPutOnTheBusComesBack) {
    CSimRig rig;
    auto pDevice = std::make_unique<CSimDevice>(0x2F2F, 0x0C01, 0x0100);
    pDevice->Leave(1000);
    rig.m_bus.AddDevice(std::move(pDevice), 2);
    rig.m_bus.AddOtherVendor(0x2F2F, 0x0C02, 2);
    rig.m_clock.Advance(999);
    EXPECT_EQ(Listed(rig), ".B");
    rig.m_clock.Advance(1);
    EXPECT_EQ(Listed(rig), "AB");
}

} // namespace
