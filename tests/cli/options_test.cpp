// Which run a command line selects, and what the options print on the way.
// The bus is empty, so a command-line run ends at once with "no device".
#include "cli/options.h"
#include "cli_fixture.h"

namespace {

constexpr const char* NO_DEVICE_RUN = "Downloading via command line\nNo Orvik2 device connected\n";

struct OPTIONS_CASE {
    std::vector<std::wstring> args;
    bool bCommandLineRun;
    std::string strConsoleBefore; // printed before the run or the dialog
};

const OPTIONS_CASE g_optionCases[] = {
    {{}, false, "Use /s option to download from command line\n"},
    {{L"/s"}, true, ""},
    {{L"/S"}, true, ""},
    {{L"/silent"}, true, ""},
    {{L"/s2"}, true, ""},
    {{L"-s"}, false, ""},
    {{L"s"}, false, ""},
    {{L"/"}, false, ""},
    {{L""}, false, ""},
    {{L"/x", L"/s", L"extra"}, true, ""},
    {{L"/log"}, false, "No log file name specified\n"},
    {{L"/LOG"}, false, "No log file name specified\n"},
    {{L"/s", L"/log"}, true, "No log file name specified\n"},
    // The option after a nameless /log is still read as an option.
    {{L"/log", L"/s"}, true, "No log file name specified\n"},
    {{L"/logfile", L"/S"}, true, "No log file name specified\n"},
};

void PrintTo(const OPTIONS_CASE& c, std::ostream* pStream) {
    *pStream << "orvik-update";
    for (const std::wstring& strArg : c.args) {
        *pStream << " \"" << std::string(strArg.begin(), strArg.end()) << "\"";
    }
}

class OptionsTest : public CCliTest, public ::testing::WithParamInterface<OPTIONS_CASE> {};

TEST_P(OptionsTest, SelectsTheRunOrTheDialog) {
    const OPTIONS_CASE& c = GetParam();
    int nStatus = Run(c.args);
    if (c.bCommandLineRun) {
        EXPECT_EQ(Console(), c.strConsoleBefore + NO_DEVICE_RUN);
        EXPECT_EQ(nStatus, 1);
        EXPECT_TRUE(m_dialogs.m_templates.empty());
    } else {
        EXPECT_EQ(Console(), c.strConsoleBefore);
        EXPECT_EQ(nStatus, 0);
        EXPECT_EQ(m_dialogs.m_templates, std::vector<int>{104});
    }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, OptionsTest, ::testing::ValuesIn(g_optionCases));

// Each new option and its GNU-style alias, in any case, read alike; /s and
// /log, whose spellings are fixed, have none.
TEST(OptionAliases, ReadLikeTheirOptions) {
    const auto Read = [](std::vector<const wchar_t*> args) {
        args.insert(args.begin(), L"orvik-update");
        return ReadCommandLine(static_cast<int>(args.size()), args.data(), false);
    };
    const COMMAND_LINE aliases = Read({L"--LIST", L"--json", L"--All", L"--device", L"SN-1"});
    EXPECT_TRUE(aliases.bList && aliases.bJson && aliases.bAll && aliases.bDevice);
    EXPECT_EQ(aliases.strDevice, L"SN-1");
    EXPECT_TRUE(Read({L"--help"}).bHelp && Read({L"--version"}).bVersion);
    EXPECT_TRUE(Read({L"--VERBOSE"}).bVerbose && Read({L"/verbose"}).bVerbose);
    // An alias after /device is read as an option, as one beginning with '/'.
    const COMMAND_LINE noSerial = Read({L"/device", L"--json"});
    EXPECT_TRUE(noSerial.bJson);
    EXPECT_FALSE(noSerial.bDevice);
    ASSERT_EQ(noSerial.steps.size(), 1u);
    EXPECT_EQ(noSerial.steps[0].strText, L"No device serial specified");
    EXPECT_EQ(Read({L"--device", L"--x"}).strDevice, L"--x");
    const COMMAND_LINE none = Read({L"--s", L"--log", L"x", L"-list", L"---json", L"--", L"--al"});
    EXPECT_FALSE(none.bSilent || none.bList || none.bJson || none.bAll || none.bDevice);
    for (const OPTION_STEP& step : none.steps) {
        EXPECT_NE(step.nKind, STEP_OPEN_LOG) << "--log took a name";
    }
}

// /record NAME: read as /device's value is, its alias too; one recording,
// the last named; every argument kept as given for the recording.
TEST(RecordOption, NamesOneRecording) {
    const auto Read = [](std::vector<const wchar_t*> args, bool bPaths) {
        args.insert(args.begin(), L"orvik-update");
        return ReadCommandLine(static_cast<int>(args.size()), args.data(), bPaths);
    };
    const auto Records = [](const COMMAND_LINE& commandLine) {
        std::vector<std::wstring> texts;
        for (const OPTION_STEP& step : commandLine.steps) {
            if (step.nKind == STEP_OPEN_RECORD || step.nKind == STEP_NOTICE) {
                texts.push_back((step.nKind == STEP_OPEN_RECORD ? L"open " : L"notice ") +
                                step.strText);
            }
        }
        return texts;
    };
    const struct {
        std::vector<const wchar_t*> args;
        bool bPaths;
        std::vector<std::wstring> records;
    } cases[] = {
        {{L"/s", L"/record", L"f.jsonl"}, false, {L"open f.jsonl"}},
        {{L"--RECORD", L"f.jsonl", L"/list"}, false, {L"open f.jsonl"}},
        {{L"/record", L"a", L"/s", L"/Record", L"b"}, false, {L"open b"}},
        {{L"/s", L"/record"}, false, {L"notice No record file name specified"}},
        {{L"/record", L"--json"}, false, {L"notice No record file name specified"}},
        {{L"/record", L"/s"}, false, {L"notice No record file name specified"}},
        {{L"/record", L"/var/tmp/f.jsonl"}, true, {L"open /var/tmp/f.jsonl"}},
        {{L"/records", L"f"},
         false,
         {L"notice ignored argument: /records (did you mean /record?)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Records(Read(c.args, c.bPaths))));
        const COMMAND_LINE commandLine = Read(c.args, c.bPaths);
        EXPECT_EQ(Records(commandLine), c.records);
        ASSERT_EQ(commandLine.arguments.size(), c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(commandLine.arguments[i], c.args[i]);
        }
    }
    EXPECT_TRUE(Read({L"/record", L"--json"}, false).bJson);
}

} // namespace
