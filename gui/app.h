// The application object: names the application after its executable.
#pragma once

#include <string>

class CWinApp {
public:
    // No name given: the name is taken from the executable at InitInstance.
    explicit CWinApp(const wchar_t* pszAppName = nullptr);
    // Process initialisation of the framework (module handle, command line);
    // false when it fails.
    bool InitInstance();
    // The executable's file name without directory and extension, unless a
    // name was given.
    const std::wstring& AppName() const { return m_strAppName; }

private:
    bool m_bNameGiven;
    std::wstring m_strAppName;
};

extern CWinApp theApp;

// The application's name, the default caption of message boxes.
const wchar_t* AfxGetAppName();
