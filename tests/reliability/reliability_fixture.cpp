#include "tests/reliability/reliability_fixture.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/entry.h"
#include "cli/text_format.h"
#include "device/report.h"
#include "firmware/builtin_images.h"
#include "platform/platform_factory.h"

namespace {

// A log on a disk that has no room left: nothing written reaches the file,
// and closing reports the loss.
class CLosingLog : public CLogStream {
public:
    explicit CLosingLog(std::unique_ptr<CLogStream> pFile) : m_pFile(std::move(pFile)) {}
    void Write(const std::string& strText) override { (void)strText; }
    void Flush() override {}
    bool Close() override {
        m_pFile->Close();
        return false;
    }

private:
    std::unique_ptr<CLogStream> m_pFile;
};

} // namespace

CCapturingRuntime::CCapturingRuntime() : m_pPlatform(CreatePlatformRuntime()) {}

CCapturingRuntime::~CCapturingRuntime() = default;

void CCapturingRuntime::WriteConsole(const std::wstring& strText) {
    m_strConsole += NarrowText(strText);
}

std::unique_ptr<CLogStream> CCapturingRuntime::OpenLog(const std::wstring& strName,
                                                       std::wstring* pstrWhy,
                                                       LOG_LINE_ENDS nLineEnds) {
    std::unique_ptr<CLogStream> pFile = m_pPlatform->OpenLog(strName, pstrWhy, nLineEnds);
    if (pFile && m_bLoseLogWrites) {
        return std::make_unique<CLosingLog>(std::move(pFile));
    }
    return pFile;
}

CReliabilityTest::CReliabilityTest() : m_pImages(CreateBuiltinImageSource()) {
    std::string strTemplate =
        (std::filesystem::temp_directory_path() / "orvik-reliability-XXXXXX").string();
    if (::mkdtemp(strTemplate.data()) == nullptr) {
        ADD_FAILURE() << "no temporary folder";
    }
    m_dir = strTemplate;
    m_previousDir = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
}

CReliabilityTest::~CReliabilityTest() {
    std::error_code error;
    std::filesystem::current_path(m_previousDir, error);
    std::filesystem::remove_all(m_dir, error);
}

int CReliabilityTest::Run(const std::vector<std::wstring>& args) {
    std::vector<const wchar_t*> argv{L"orvik-update"};
    for (const std::wstring& str : args) {
        argv.push_back(str.c_str());
    }
    argv.push_back(nullptr);
    return ProgramEntry(static_cast<int>(argv.size()) - 1, argv.data());
}

std::string CReliabilityTest::ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void CReliabilityTest::WriteFile(const std::filesystem::path& path, const std::string& strText) {
    std::ofstream file(path, std::ios::binary);
    file << strText;
}

std::vector<std::string> CReliabilityTest::LogMessages(const std::string& strLog) {
    static const std::regex entry(R"((\d\d)/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) : ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    auto it = strLog.cbegin();
    std::smatch match;
    while (it != strLog.cend()) {
        if (!std::regex_search(it, strLog.cend(), match, entry,
                               std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "malformed log entry: " << std::string(it, strLog.cend());
            messages.push_back("<malformed> " + std::string(it, strLog.cend()));
            break;
        }
        messages.push_back(match[7].str());
        it = match[0].second;
    }
    return messages;
}

int CReliabilityTest::ResetsSent() const {
    int nResets = 0;
    for (const SIM_FEATURE_CALL& call : m_bus.Record()) {
        nResets += call.bSet && call.buffer[REPORT_CMD_BYTE] == CMD_RESET ? 1 : 0;
    }
    return nResets;
}

std::string ScenarioTestName(const char* pszScenario, const std::string& strGap) {
    std::string strName;
    for (const char* p = pszScenario; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            strName += *p;
        } else {
            strName += strGap;
        }
    }
    return strName;
}

std::vector<std::uint8_t> BuiltinImage(std::uint16_t nResourceId) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    if (!pImages->FindResource(nResourceId, L"BIN", &pData, &nSize)) {
        return {};
    }
    return std::vector<std::uint8_t>(pData, pData + nSize);
}
