#include "hosts/win32/log_stream_win32.h"

#include <errno.h>
#include <share.h>
#include <stdio.h>
#include <string.h>

#include "hosts/win32/system_error_text.h"

std::unique_ptr<CLogStream> CWin32LogStream::Open(const std::wstring& strName,
                                                  std::wstring* pstrWhy) {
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
