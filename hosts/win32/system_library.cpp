#include "hosts/win32/system_library.h"

#include <string>

HMODULE LoadSystemLibrary(const wchar_t* pszName) {
    HMODULE hModule = ::LoadLibraryExW(pszName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hModule != nullptr || ::GetLastError() != ERROR_INVALID_PARAMETER) {
        return hModule;
    }
    // Systems without the search flags reject them: name the file by its
    // full path in the system folder instead.
    wchar_t szSystem[MAX_PATH];
    UINT nLength = ::GetSystemDirectoryW(szSystem, MAX_PATH);
    if (nLength == 0 || nLength >= MAX_PATH) {
        return nullptr;
    }
    std::wstring strPath(szSystem, nLength);
    strPath += L'\\';
    strPath += pszName;
    return ::LoadLibraryExW(strPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
