// Several threads on one virtual clock and one bus, as when devices are
// updated at once: each thread keeps the times it would keep alone, the
// clock ends at the longest of them, not at their sum, and the bus serves
// every thread's calls whole.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "cli/parallel_run.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/own_last_errors.h"

namespace {

TEST(VirtualClockThreads, EachThreadKeepsItsOwnTimes) {
    CVirtualClock clock;
    clock.Pause(5);
    // Thread k pauses 10 * (k + 1) ms, six times, and notes the time after
    // each pause.
    std::vector<std::vector<std::uint64_t>> seen(4);
    std::vector<std::function<void()>> work;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        work.push_back([&clock, &seen, k] {
            for (int i = 0; i < 6; ++i) {
                clock.Pause(static_cast<std::uint32_t>(10 * (k + 1)));
                seen[k].push_back(clock.NowMs());
            }
        });
    }
    RunAtOnce(clock, work);
    for (std::size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(seen[k].size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(seen[k][i], 5 + 10 * (k + 1) * (i + 1));
        }
    }
    // The longest thread's time, as if they had truly run at once.
    EXPECT_EQ(clock.NowMs(), 5u + 240u);
    // Alone again, a pause moves the clock at once.
    clock.Pause(7);
    EXPECT_EQ(clock.NowMs(), 252u);
}

// The threads taking part run one at a time, in an order that follows the
// clock alone: those that begin together go by place, and of several due at
// one time the one that paused first goes first. A run of /all then goes
// the same way however the system schedules its threads.
TEST(VirtualClockThreads, ThreadsGoOneAtATimeInTheClocksOrder) {
    // Each thread's pauses; a step is noted at its start and after each one.
    const std::vector<std::vector<std::uint32_t>> pauses = {{10, 10}, {20}, {5, 15}};
    for (int nRun = 0; nRun < 20; ++nRun) {
        SCOPED_TRACE(nRun);
        CVirtualClock clock;
        std::mutex lock;
        std::vector<std::string> steps;
        int nRunning = 0;
        int nMostRunning = 0;
        const auto Step = [&](std::size_t k) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                steps.push_back(std::to_string(k) + "@" + std::to_string(clock.NowMs()));
                nMostRunning = std::max(nMostRunning, ++nRunning);
            }
            // Room for another thread to run now, if the clock let it.
            for (int i = 0; i < 50; ++i) {
                std::this_thread::yield();
            }
            const std::lock_guard<std::mutex> guard(lock);
            --nRunning;
        };
        std::vector<std::function<void()>> work;
        for (std::size_t k = 0; k < pauses.size(); ++k) {
            work.push_back([&, k] {
                Step(k);
                for (const std::uint32_t nMs : pauses[k]) {
                    clock.Pause(nMs);
                    Step(k);
                }
            });
        }
        RunAtOnce(clock, work);
        EXPECT_EQ(steps, (std::vector<std::string>{"0@0", "1@0", "2@0", "2@5", "0@10", "1@20",
                                                   "2@20", "0@20"}));
        EXPECT_EQ(nMostRunning, 1);
        EXPECT_EQ(clock.NowMs(), 20u);
    }
}

// Four threads each send a whole image to a device of their own; every
// call is recorded once, with its device, and each device holds its image.
TEST(BusThreads, EachThreadUpdatesItsOwnDevice) {
    CSimRig rig;
    const std::vector<std::uint8_t> image = CSimRig::MakeImage(640, PRODUCT_ID_A, 0x0205);
    for (int i = 0; i < 4; ++i) {
        rig.m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    }
    std::vector<std::vector<std::uint8_t>> statuses(4);
    std::vector<std::function<void()>> work;
    for (std::uint32_t k = 0; k < 4; ++k) {
        work.push_back([&rig, &image, &statuses, k] {
            const HID_HANDLE hDevice = rig.OpenAt(k);
            for (std::uint32_t nOffset = 0; nOffset < image.size(); nOffset += 32) {
                rig.m_clock.Pause(10);
            }
            statuses[k] = rig.Transfer(hDevice, image);
            rig.m_bus.Close(hDevice);
        });
    }
    RunAtOnce(rig.m_clock, work);

    const std::size_t nCallsEach = 2 * (1 + 640 / 32 + 1);
    EXPECT_EQ(rig.m_bus.Record().size(), 4 * nCallsEach);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // START acknowledged, every block and the end of data accepted.
        std::vector<std::uint8_t> accepted(1 + 640 / 32 + 1, 0);
        accepted[0] = CMD_START;
        EXPECT_EQ(statuses[k], accepted);
        EXPECT_TRUE(rig.m_bus.Orvik2(k).HasValidImage());
        const auto nCalls = std::count_if(rig.m_bus.Record().begin(), rig.m_bus.Record().end(),
                                          [k](const SIM_FEATURE_CALL& call) {
                                              return call.nDevice == k && call.nInterface == k;
                                          });
        EXPECT_EQ(static_cast<std::size_t>(nCalls), nCallsEach);
    }
    EXPECT_EQ(rig.m_bus.OpenHandleCount(), 0);
    EXPECT_EQ(rig.m_bus.BadCloseCount(), 0);
    // The four waited side by side: 20 pauses of 10 ms, not 80.
    EXPECT_EQ(rig.m_clock.NowMs(), 200u);
}

// Two threads fail on one bus, one after the other, and each then reads
// the error its own call left: a thread of /all never reports another
// device's error as its own.
TEST(BusThreads, EachThreadReadsItsOwnLastError) {
    CVirtualClock clock;
    CSimBus bus(clock);
    bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    bus.Interface(0).bRefuseOpen = true;
    const HID_SET hSet = bus.OpenSet();
    std::vector<std::uint8_t> detail(bus.GetDetailSize(hSet, 0));
    ASSERT_TRUE(bus.GetDetail(hSet, 0, detail.data(), static_cast<std::uint32_t>(detail.size())));
    bus.CloseSet(hSet);

    ExpectOwnLastErrors(
        bus,
        [&] {
            EXPECT_EQ(bus.Open(detail.data(), static_cast<std::uint32_t>(detail.size())),
                      HID_INVALID_HANDLE);
        },
        L"Access is denied.\r\n",
        [&] {
            std::uint8_t byReport[40] = {};
            EXPECT_FALSE(bus.SetFeature(0x7777, byReport, 40));
        },
        L"The handle is invalid.\r\n");
    // A thread that made no failed call has no error to read.
    EXPECT_EQ(bus.LastErrorText(), L"");
}

} // namespace
