#include "cli_fixture.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "cli/entry.h"
#include "cli/options.h"
#include "cli/text_format.h"
#include "firmware/builtin_images.h"
#include "hosts/sim/sim_options.h"
#include "platform/platform_factory.h"

#ifdef ORVIK_JSON_PYTHON
#include <unistd.h>

#include "tests/support/child_process.h"
#endif

std::string ScenarioName(const char* pszScenario) {
    std::string strName;
    for (const char* p = pszScenario; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            strName += *p;
        }
    }
    return strName;
}

// Passes the log through to the platform's file and records each entry as
// it is flushed.
class CTestRuntime::CRecordingLog : public CLogStream {
public:
    CRecordingLog(CTestRuntime& runtime, std::unique_ptr<CLogStream> pFile)
        : m_runtime(runtime), m_pFile(std::move(pFile)) {}

    void Write(const std::string& strText) override {
        m_pFile->Write(strText);
        m_runtime.m_strUnflushed += strText;
    }
    void Flush() override {
        m_pFile->Flush();
        if (!m_runtime.m_strUnflushed.empty()) {
            m_runtime.Record(true, m_runtime.m_strUnflushed);
            m_runtime.m_strUnflushed.clear();
        }
    }
    bool Close() override {
        bool bClosed = m_pFile->Close();
        ++m_runtime.m_nLogsClosed;
        return bClosed && !m_runtime.m_bFailClose;
    }

private:
    CTestRuntime& m_runtime;
    std::unique_ptr<CLogStream> m_pFile;
};

// A file whose close reports an error, as one that lost a write does.
class CTestRuntime::CFailingClose : public CLogStream {
public:
    explicit CFailingClose(std::unique_ptr<CLogStream> pFile) : m_pFile(std::move(pFile)) {}

    void Write(const std::string& strText) override { m_pFile->Write(strText); }
    void Flush() override { m_pFile->Flush(); }
    bool Close() override {
        m_pFile->Close();
        return false;
    }

private:
    std::unique_ptr<CLogStream> m_pFile;
};

CTestRuntime::CTestRuntime(CClock& clock) : m_clock(clock), m_pPlatform(CreatePlatformRuntime()) {}

CTestRuntime::~CTestRuntime() = default;

void CTestRuntime::WriteConsole(const std::wstring& strText) {
    if (m_onConsole) {
        m_onConsole(strText);
    }
    Record(false, NarrowText(strText));
}

void CTestRuntime::WriteError(const std::wstring& strText) {
    const std::lock_guard<std::mutex> lock(m_eventsLock);
    m_errors.push_back(strText);
}

void CTestRuntime::DebugOutput(const std::wstring& strText) {
    const std::lock_guard<std::mutex> lock(m_eventsLock);
    m_strDebug += strText;
}

void CTestRuntime::Record(bool bLog, const std::string& strText) {
    const std::lock_guard<std::mutex> lock(m_eventsLock);
    m_events.push_back({bLog, strText, m_clock.NowMs()});
}

std::unique_ptr<CLogStream> CTestRuntime::OpenLog(const std::wstring& strName,
                                                  std::wstring* pstrWhy, LOG_LINE_ENDS nLineEnds) {
    std::unique_ptr<CLogStream> pFile = m_pPlatform->OpenLog(strName, pstrWhy, nLineEnds);
    // A recording is no log: the events hold the log's entries alone.
    if (pFile && nLineEnds != LOG_LINE_ENDS_CRLF && m_bFailRecordingClose) {
        return std::make_unique<CFailingClose>(std::move(pFile));
    }
    if (!pFile || nLineEnds != LOG_LINE_ENDS_CRLF) {
        return pFile;
    }
    return std::make_unique<CRecordingLog>(*this, std::move(pFile));
}

HID_SET CSearchCountingHost::OpenSet() {
    {
        const std::lock_guard<std::mutex> lock(m_searchLock);
        m_searchTimes.push_back(m_clock.NowMs());
    }
    return m_host.OpenSet();
}

CCliTest::CCliTest() : m_pImages(CreateBuiltinImageSource()) {
    std::random_device random;
    const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string strName = std::string("orvik-cli-") + pInfo->test_suite_name() + "-" +
                          pInfo->name() + "-" + std::to_string(random());
    for (char& ch : strName) {
        if (ch == '/') {
            ch = '_';
        }
    }
    m_dir = std::filesystem::temp_directory_path() / strName;
    std::filesystem::create_directories(m_dir);
}

CCliTest::~CCliTest() {
    std::error_code error;
    std::filesystem::remove_all(m_dir, error);
}

void CCliTest::AttachSim(const std::vector<std::wstring>& simArgs) {
    std::vector<const wchar_t*> argv = {L"orvik-update-sim"};
    for (const std::wstring& strArg : simArgs) {
        argv.push_back(strArg.c_str());
    }
    SIM_OPTIONS options;
    std::wstring strError;
    ASSERT_TRUE(ParseSimOptions(static_cast<int>(argv.size()), argv.data(), &options, &strError))
        << testing::PrintToString(strError);
    AttachSimDevices(options, m_bus);
}

int CCliTest::Run(std::initializer_list<std::wstring> args) {
    return Run(std::vector<std::wstring>(args));
}

int CCliTest::Run(const std::vector<std::wstring>& args) {
    std::vector<const wchar_t*> argv{L"orvik-update"};
    for (const std::wstring& strArg : args) {
        argv.push_back(strArg.c_str());
    }
    argv.push_back(nullptr);
    const std::size_t nFirstEvent = m_runtime.m_events.size();
    const int nStatus = ProgramEntry(static_cast<int>(argv.size() - 1), argv.data());
    // A run of /list or /s under /json: every line it printed is checked
    // against the published schema.
    const COMMAND_LINE commandLine = ReadCommandLine(static_cast<int>(argv.size() - 1), argv.data(),
                                                     m_runtime.m_bPathsBeginWithSlash);
    if (commandLine.bJson && !commandLine.bHelp && !commandLine.bVersion &&
        (commandLine.bList || commandLine.bSilent) && m_runtime.m_bHaveModule &&
        m_runtime.m_bInitFramework) {
        std::string strOutput;
        for (std::size_t i = nFirstEvent; i < m_runtime.m_events.size(); ++i) {
            if (!m_runtime.m_events[i].bLog) {
                strOutput += m_runtime.m_events[i].strText;
            }
        }
        ExpectSchemaLines(strOutput);
    }
    return nStatus;
}

void ExpectSchemaLines(const std::string& strOutput) {
#ifdef ORVIK_JSON_PYTHON
    static int nFile = 0;
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvik-json-lines-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(++nFile) + ".jsonl");
    std::ofstream(file, std::ios::binary) << strOutput;
    const CHILD_RESULT check = RunChild(
        {ORVIK_JSON_PYTHON, ORVIK_JSON_CHECKER, ORVIK_JSON_SCHEMA, file.string()}, "", 60000);
    std::filesystem::remove(file);
    EXPECT_EQ(check.nStatus, 0) << "lines that break docs/orvik-update.schema.json:\n"
                                << check.strOutput << check.strErrors;
#else
    (void)strOutput; // no Python beside the tests (Windows)
#endif
}

std::string CCliTest::Console() const {
    std::string strText;
    for (const OUTPUT_EVENT& event : m_runtime.m_events) {
        if (!event.bLog) {
            strText += event.strText;
        }
    }
    return strText;
}

namespace {
const std::regex g_stampForm("^[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : ");
constexpr std::size_t STAMP_LENGTH = 20;
} // namespace

std::vector<std::string> CCliTest::Transcript() const {
    std::vector<std::string> lines;
    bool bLastConsole = false;
    for (const OUTPUT_EVENT& event : m_runtime.m_events) {
        if (event.bLog) {
            EXPECT_TRUE(std::regex_search(event.strText, g_stampForm)) << event.strText;
            lines.push_back("L:" +
                            event.strText.substr(std::min(STAMP_LENGTH, event.strText.size())));
            bLastConsole = false;
        } else if (bLastConsole) {
            lines.back() += event.strText;
        } else {
            lines.push_back("C:" + event.strText);
            bLastConsole = true;
        }
    }
    return lines;
}

std::vector<std::string> CCliTest::LogStamps() const {
    std::vector<std::string> stamps;
    for (const OUTPUT_EVENT& event : m_runtime.m_events) {
        if (event.bLog) {
            stamps.push_back(event.strText.substr(0, STAMP_LENGTH));
        }
    }
    return stamps;
}

std::wstring CCliTest::PathOf(const std::string& strName) const {
    // Relative: an argument that begins with '/' is read as an option. Where
    // the temporary folder is on another drive than the current one (Windows)
    // there is no relative path, and the absolute one begins with the drive.
    const std::filesystem::path relative =
        std::filesystem::relative(m_dir, std::filesystem::current_path());
    return ((relative.empty() ? m_dir : relative) / strName).wstring();
}

std::string CCliTest::ReadFile(const std::wstring& strPath) {
    std::ifstream file(std::filesystem::path(strPath), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool CCliTest::Exists(const std::wstring& strPath) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(strPath), error);
}
