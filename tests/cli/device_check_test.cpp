// The verdicts of the command-line run that need no download: console and
// log texts, their order and the exit status, with and without a log.
#include "cli_fixture.h"
#include "device/report.h"

namespace {

struct VERDICT_CASE {
    const char* pszScenario;
    std::function<void(CSimBus&)> setUp;
    std::vector<std::string> transcript;
    int nStatus;
};

const VERDICT_CASE g_verdictCases[] = {
    {"empty bus",
     [](CSimBus&) {},
     {"C:Downloading via command line\n", "L:No Orvik2 device connected\n",
      "C:No Orvik2 device connected\n"},
     1},
    {"only another vendor's device",
     [](CSimBus& bus) { bus.AddOtherVendor(0x046D, 0x1001, 0); },
     {"C:Downloading via command line\n", "L:No Orvik2 device connected\n",
      "C:No Orvik2 device connected\n"},
     1},
    {"Orvik3 at 2.05",
     [](CSimBus& bus) { bus.AddOrvik3(0x0205); },
     {"C:Downloading via command line\n", "L:Orvik3 device found\n", "C:Orvik3 device found\n"},
     1},
    {"Orvik3 at 1.00",
     [](CSimBus& bus) { bus.AddOrvik3(0x0100); },
     {"C:Downloading via command line\n", "L:Orvik3 device found\n", "C:Orvik3 device found\n"},
     1},
    {"Orvik2-A at 2.05",
     [](CSimBus& bus) { bus.AddOrvik2(0x1001, 0x0205); },
     {"C:Downloading via command line\nOrvik2 at latest version\n", "L:Orvik2 at latest version\n"},
     0},
    {"Orvik2-B at 2.05",
     [](CSimBus& bus) { bus.AddOrvik2(0x1002, 0x0205); },
     {"C:Downloading via command line\nOrvik2 at latest version\n", "L:Orvik2 at latest version\n"},
     0},
    {"Orvik2-A at 1.FF",
     [](CSimBus& bus) { bus.AddOrvik2(0x1001, 0x01FF); },
     {"C:Downloading via command line\n", "L:Orvik2 Version not compatable\n",
      "C:Orvik2 Version not compatable\n"},
     1},
    {"Orvik2-B at 2.06",
     [](CSimBus& bus) { bus.AddOrvik2(0x1002, 0x0206); },
     {"C:Downloading via command line\n", "L:Orvik2 Version not compatable\n",
      "C:Orvik2 Version not compatable\n"},
     1},
};

void PrintTo(const VERDICT_CASE& c, std::ostream* pStream) {
    *pStream << c.pszScenario;
}

class VerdictTest : public CCliTest, public ::testing::WithParamInterface<VERDICT_CASE> {};

TEST_P(VerdictTest, ConsoleLogOrderAndStatus) {
    const VERDICT_CASE& c = GetParam();
    c.setUp(m_bus);
    std::wstring strLog = PathOf("run.log");
    EXPECT_EQ(Run({L"/s", L"/log", strLog}), c.nStatus);
    EXPECT_EQ(Transcript(), c.transcript);
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        EXPECT_FALSE(call.bSet && call.buffer[1] != CMD_IDENTIFY) << "no download may start";
    }

    // The same run without a log prints the same.
    std::string strConsole = Console();
    m_runtime.m_events.clear();
    EXPECT_EQ(Run({L"/s"}), c.nStatus);
    EXPECT_EQ(Console(), strConsole);
}

INSTANTIATE_TEST_SUITE_P(Devices, VerdictTest, ::testing::ValuesIn(g_verdictCases),
                         [](const auto& info) { return ScenarioName(info.param.pszScenario); });

} // namespace
