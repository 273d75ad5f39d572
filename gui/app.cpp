#include "gui/app.h"

#include "platform/host.h"

CWinApp theApp;

namespace {

// The file name of strPath without its folder and its extension. Both
// separators are accepted, so that a Windows path reads the same on any host.
std::wstring NameOfExecutable(const std::wstring& strPath) {
    std::size_t nStart = strPath.find_last_of(L"/\\");
    std::wstring strName = nStart == std::wstring::npos ? strPath : strPath.substr(nStart + 1);
    std::size_t nDot = strName.rfind(L'.');
    if (nDot != std::wstring::npos && nDot != 0) {
        strName.erase(nDot);
    }
    return strName;
}

} // namespace

CWinApp::CWinApp(const wchar_t* pszAppName)
    : m_bNameGiven(pszAppName != nullptr), m_strAppName(pszAppName ? pszAppName : L"") {}

bool CWinApp::InitInstance() {
    if (!Runtime().InitFramework()) {
        return false;
    }
    if (!m_bNameGiven) {
        m_strAppName = NameOfExecutable(Runtime().ExecutablePath());
    }
    return true;
}

const wchar_t* AfxGetAppName() {
    return theApp.AppName().c_str();
}
