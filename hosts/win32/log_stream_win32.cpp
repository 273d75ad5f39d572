#include "hosts/win32/log_stream_win32.h"

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdio.h>
#include <string.h>

#include "hosts/win32/system_error_text.h"

namespace {

void SayWhy(std::wstring* pstrWhy, const std::wstring& strWhy) {
    if (pstrWhy != nullptr) {
        *pstrWhy = strWhy;
    }
}

std::unique_ptr<CLogStream> Refused(std::wstring* pstrWhy, const std::wstring& strWhy) {
    SayWhy(pstrWhy, strWhy);
    return nullptr;
}

// The elevated open of the log: text mode on the handle OpenHeldFile gives.
std::unique_ptr<CLogStream> OpenUnplanted(const std::wstring& strName, std::wstring* pstrWhy) {
    HANDLE hFile = OpenHeldFile(strName, true, pstrWhy);
    if (hFile == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Text mode, as "a+" gives: each "\n" is stored as CR LF.
    const int nFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(hFile), _O_APPEND | _O_TEXT);
    if (nFd < 0) {
        ::CloseHandle(hFile);
        return Refused(pstrWhy, ::_wcserror(errno));
    }
    std::FILE* pFile = ::_wfdopen(nFd, L"a+");
    if (pFile == nullptr) {
        ::_close(nFd);
        return Refused(pstrWhy, ::_wcserror(errno));
    }
    return std::make_unique<CWin32LogStream>(pFile);
}

} // namespace

HANDLE OpenHeldFile(const std::wstring& strName, bool bElevated, std::wstring* pstrWhy) {
    HANDLE hFile = ::CreateFileW(
        strName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | (bElevated ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        SayWhy(pstrWhy, SystemErrorText(::GetLastError()));
        return INVALID_HANDLE_VALUE;
    }
    if (!bElevated) {
        return hFile;
    }
    // The name's own file, looked at through the handle that will write it.
    BY_HANDLE_FILE_INFORMATION info{};
    const wchar_t* pszWhy = nullptr;
    if (!::GetFileInformationByHandle(hFile, &info)) {
        const DWORD nError = ::GetLastError();
        ::CloseHandle(hFile);
        SayWhy(pstrWhy, SystemErrorText(nError));
        return INVALID_HANDLE_VALUE;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        pszWhy = L"a reparse point (a link), which an elevated run does not follow";
    } else if (info.nNumberOfLinks > 1) {
        pszWhy = L"a file with more than one link, which an elevated run does not write";
    }
    if (pszWhy != nullptr) {
        ::CloseHandle(hFile);
        SayWhy(pstrWhy, pszWhy);
        return INVALID_HANDLE_VALUE;
    }
    return hFile;
}

bool ProcessIsElevated() {
    HANDLE hToken = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &hToken)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD nSize = 0;
    const bool bElevated =
        ::GetTokenInformation(hToken, TokenElevation, &elevation, sizeof elevation, &nSize) &&
        elevation.TokenIsElevated != 0;
    ::CloseHandle(hToken);
    return bElevated;
}

std::unique_ptr<CLogStream> CWin32LogStream::Open(const std::wstring& strName,
                                                  std::wstring* pstrWhy, bool bElevated) {
    if (bElevated) {
        return OpenUnplanted(strName, pstrWhy);
    }
    // "a+": created if absent, content kept, every write at the end.
    // _SH_DENYRW: no other opener, in this process or another, while held.
    ::SetLastError(ERROR_SUCCESS);
    std::FILE* pFile = ::_wfsopen(strName.c_str(), L"a+", _SH_DENYRW);
    if (pFile == nullptr) {
        if (pstrWhy != nullptr) {
            // The system's error of the file's open, where it got that far
            // (a missing folder, no access, a sharing violation); else the C
            // runtime's (an invalid mode or name).
            const DWORD nError = ::GetLastError();
            *pstrWhy = nError != ERROR_SUCCESS ? SystemErrorText(nError) : L"";
            if (pstrWhy->empty()) {
                *pstrWhy = ::_wcserror(errno);
            }
        }
        return nullptr;
    }
    return std::make_unique<CWin32LogStream>(pFile);
}

CWin32LogStream::~CWin32LogStream() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

void CWin32LogStream::Write(const std::string& strText) {
    if (m_pFile != nullptr && !strText.empty()) {
        std::fwrite(strText.data(), 1, strText.size(), m_pFile);
    }
}

void CWin32LogStream::Flush() {
    if (m_pFile != nullptr) {
        std::fflush(m_pFile);
    }
}

bool CWin32LogStream::Close() {
    if (m_pFile == nullptr) {
        return false;
    }
    std::FILE* pFile = m_pFile;
    m_pFile = nullptr;
    return std::fclose(pFile) == 0;
}
