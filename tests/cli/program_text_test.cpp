// What the program says about itself (/? and /version), which arguments ask
// for it, and the rule that makes an absolute Linux path a log name.
#include <set>

#include "cli/device_names.h"
#include "cli/json_text.h"
#include "cli_fixture.h"
#include "firmware/orvik_defs.h"

namespace {

const std::string VERSION_TEXT =
    std::string("orvik-update ") + ORVIK_PROJECT_VERSION + " (built-in firmware 2.05)\n";

struct ASK_CASE {
    std::vector<std::wstring> args;
    bool bUsage; // else the version
};

class ProgramTextTest : public CCliTest, public ::testing::WithParamInterface<ASK_CASE> {};

// Each spelling, in any case, wins over every other argument: the text,
// status 0, no log opened, no device searched for or spoken to, no dialog.
TEST_P(ProgramTextTest, PrintsTheTextAndTouchesNothing) {
    const ASK_CASE& c = GetParam();
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0204);
    std::vector<std::wstring> args = c.args;
    const std::wstring strLog = PathOf("run.log");
    for (std::wstring& strArg : args) {
        if (strArg == L"LOG") {
            strArg = strLog;
        }
    }
    EXPECT_EQ(Run(args), 0);
    const std::string strConsole = Console();
    if (c.bUsage) {
        EXPECT_TRUE(strConsole.starts_with("Usage: orvik-update ")) << strConsole;
    } else {
        EXPECT_EQ(strConsole, VERSION_TEXT);
    }
    EXPECT_FALSE(Exists(strLog));
    EXPECT_TRUE(m_host.m_searchTimes.empty());
    EXPECT_TRUE(m_bus.Record().empty());
    EXPECT_TRUE(m_dialogs.m_templates.empty());
}

const ASK_CASE g_askCases[] = {
    {{L"/?"}, true},
    {{L"/help"}, true},
    {{L"/HELP"}, true},
    {{L"-h"}, true},
    {{L"-H"}, true},
    {{L"--help"}, true},
    {{L"--Help"}, true},
    {{L"/s", L"/log", L"LOG", L"/?"}, true},
    {{L"/list", L"/all", L"/device", L"X", L"-h"}, true},
    {{L"/version", L"/?"}, true},
    {{L"/version"}, false},
    {{L"--version"}, false},
    {{L"/VERSION"}, false},
    {{L"/log", L"LOG", L"/s", L"/version"}, false},
    {{L"/log", L"/version"}, false},
};

INSTANTIATE_TEST_SUITE_P(Spellings, ProgramTextTest, ::testing::ValuesIn(g_askCases));

using ProgramTextEntryTest = CCliTest;

// Near misses are arguments like any other: ignored, the dialog is shown.
TEST_F(ProgramTextEntryTest, NearMissesAreIgnored) {
    for (const wchar_t* pszArg :
         {L"/?x", L"/helpme", L"-help", L"--versions", L"/v", L"?", L"/lists", L"/json2"}) {
        m_runtime.m_events.clear();
        m_dialogs.m_templates.clear();
        EXPECT_EQ(Run({pszArg}), 0);
        EXPECT_EQ(Console(), "") << testing::PrintToString(std::wstring(pszArg));
        EXPECT_EQ(m_dialogs.m_templates, std::vector<int>{104});
    }
}

// The usage names every option, both exit statuses and the log, and gives
// an example of each use; every line fits an 80-column console.
TEST_F(ProgramTextEntryTest, UsageNamesEveryOption) {
    Run({L"/?"});
    const std::string strUsage = Console();
    for (const char* pszWord : {"/s ",
                                "/log FILE",
                                "/device NAME",
                                "/record FILE",
                                "--record",
                                "--list",
                                "--json",
                                "--all",
                                "--device",
                                "--verbose",
                                "/verbose",
                                "ignored argument: ",
                                "/silent",
                                "/logfile",
                                "stderr",
                                "/all",
                                "/list",
                                "/json",
                                "/version",
                                "/?",
                                "/help",
                                "-h",
                                "--help",
                                "Exit status:",
                                "  0  ",
                                "  1  ",
                                "Update log:",
                                "orvik-update /s /log update.log",
                                "orvik-update /list",
                                "orvik-update /s /device SIM",
                                "orvik-update /s /all",
                                "/json",
                                "the update dialog",
                                "firmware 2.05"}) {
        EXPECT_NE(strUsage.find(pszWord), std::string::npos) << pszWord;
    }
    std::size_t nStart = 0;
    while (nStart < strUsage.size()) {
        const std::size_t nEnd = strUsage.find('\n', nStart);
        ASSERT_NE(nEnd, std::string::npos) << "the text ends without a line end";
        EXPECT_LE(nEnd - nStart, 79u) << strUsage.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
    }
}

// Where absolute file names begin with '/', "/log /path/to/file" names the
// log, and an argument with a further '/' is never an option; "/log /s"
// still has no name. Where they do not (Windows), '/' always begins an
// option.
TEST_F(ProgramTextEntryTest, AnAbsolutePathIsALogNameOnlyWhereNamesBeginWithSlash) {
    m_bus.AddOrvik2(PRODUCT_ID_A, 0x0205);
    const std::wstring strAbsolute = (m_dir / "abs.log").wstring();
    if (strAbsolute.empty() || strAbsolute[0] != L'/') {
        GTEST_SKIP() << "no absolute path begins with '/' here";
    }
    const std::string strLatest = "Downloading via command line\nOrvik2 at latest version\n";

    m_runtime.m_bPathsBeginWithSlash = false;
    EXPECT_EQ(Run({L"/s", L"/log", strAbsolute}), 0);
    EXPECT_EQ(Console(), "No log file name specified\n" + strLatest);
    EXPECT_FALSE(Exists(strAbsolute));

    m_runtime.m_bPathsBeginWithSlash = true;
    const struct {
        std::vector<std::wstring> args;
        std::string strConsole;
        bool bLogged;
    } cases[] = {
        {{L"/s", L"/log", strAbsolute}, strLatest, true},
        {{L"/log", strAbsolute, L"/S"}, strLatest, true},
        {{L"/log", L"/s"}, "No log file name specified\n" + strLatest, false},
        // A path that begins like an option is none.
        {{L"/s/x", L"/log/y/z"}, "", false},
        {{L"/s", L"/device", L"/a/b"},
         "Downloading via command line\nNo Orvik2 device with serial /a/b\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::filesystem::remove(std::filesystem::path(strAbsolute));
        m_runtime.m_events.clear();
        Run(c.args);
        EXPECT_EQ(Console(), c.strConsole);
        EXPECT_EQ(Exists(strAbsolute), c.bLogged);
        if (c.bLogged) {
            EXPECT_TRUE(ReadFile(strAbsolute).ends_with(" : Orvik2 at latest version\r\n"));
        }
    }
}

// JSON strings in ASCII alone, whatever a device put in its serial.
TEST(JsonText, EscapesWhatJsonNeedsAndAllThatIsNotAscii) {
    const std::wstring strSmile = sizeof(wchar_t) == 2
                                      ? std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}
                                      : std::wstring{wchar_t(0x1F600)};
    const struct {
        std::wstring strText;
        std::wstring strJson;
    } cases[] = {
        {L"SIM0001", L"\"SIM0001\""},
        {L"", L"\"\""},
        {L"a\"b\\c/d", L"\"a\\\"b\\\\c/d\""},
        {L"\n\r\t\b\f", L"\"\\n\\r\\t\\u0008\\u000c\""},
        {std::wstring(1, L'\0') + L"\x1b[31m\x7f", L"\"\\u0000\\u001b[31m\\u007f\""},
        {L"\u00e9\u4e2d\uFFFF", L"\"\\u00e9\\u4e2d\\uffff\""},
        {strSmile, L"\"\\ud83d\\ude00\""},
        {std::wstring{L'x', wchar_t(0xD800), L'y'}, L"\"x\\ufffdy\""},
        {std::wstring{wchar_t(0xDC00)}, L"\"\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonString(c.strText), c.strJson) << testing::PrintToString(c.strJson);
    }
}

// The shown form of a serial: ordinary ones as they are, everything that
// could steer a terminal, hide, reorder, break a line or a "[name]", or
// read as a place by its code; and no two serials alike.
TEST(ShownSerial, ShowsEveryCharacterThatCouldMisleadByItsCode) {
    const auto Units = [](std::initializer_list<unsigned long> units) {
        std::wstring str;
        for (unsigned long c : units) {
            str.push_back(static_cast<wchar_t>(c));
        }
        return str;
    };
    // U+1F600 as wide text holds it: one unit on Linux, a pair on Windows.
    const std::wstring strSmile = sizeof(wchar_t) == 2 ? Units({0xD83D, 0xDE00}) : Units({0x1F600});
    const struct {
        std::wstring strSerial;
        std::wstring strShown;
    } cases[] = {
        {L"SN-0042", L"SN-0042"},
        {L"LAB 2", L"LAB 2"},
        {L"caf\u00e9", L"caf\u00e9"},
        {L"a\tb", L"a\\x09b"},
        {L"a\nb", L"a\\x0Ab"},
        {L"a?b", L"a?b"},
        {L"\x1b[31mX\a", L"\\x1B[31mX\\x07"},
        {L"\x7f\x85\x9f\xa0\xad", L"\\x7F\\x85\\x9F\\xA0\\xAD"},
        {Units({0}), L"\\x00"},
        {L"X] FW update successful", L"X\\x5D FW update successful"},
        {L"a\\x09b", L"a\\\\x09b"},
        {L"#2", L"\\#2"},
        {L"a#2", L"a#2"},
        {L" a  b ", L"\\x20a \\x20b\\x20"},
        {L" ", L"\\x20"},
        {L"\u202eevil", L"\\u202Eevil"},
        {L"a\u2028b\u2029", L"a\\u2028b\\u2029"},
        {L"\u00a0\u3000\u200b\ufeff", L"\\xA0\\u3000\\u200B\\uFEFF"},
        {L"\u4e2d", L"\\u4E2D"},
        {L"x" + strSmile, L"x\\uD83D\\uDE00"},
        {Units({L'a', 0xD800, L'b'}), L"a\\uD800b"},
        {Units({0xDC00}), L"\\uDC00"},
    };
    std::set<std::wstring> shown;
    for (const auto& c : cases) {
        EXPECT_EQ(ShownSerial(c.strSerial), c.strShown) << testing::PrintToString(c.strShown);
        EXPECT_TRUE(shown.insert(ShownSerial(c.strSerial)).second)
            << "two serials shown alike: " << testing::PrintToString(c.strShown);
        // Nothing a console or a one-byte log could take for anything else.
        for (wchar_t ch : ShownSerial(c.strSerial)) {
            const bool bPlain = ch >= 0x21 && ch <= 0xFF && ch != 0x7F &&
                                (ch < 0x80 || ch > 0xA0) && ch != 0xAD && ch != L']';
            EXPECT_TRUE(bPlain || ch == L' ') << testing::PrintToString(c.strShown);
        }
    }
    // What the user typed is shown on one line, and as typed otherwise.
    EXPECT_EQ(ShownArgument(L"a\\x09b #2] \n"), L"a\\x09b #2] \\x0A");
}

} // namespace
