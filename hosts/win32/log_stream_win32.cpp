#include "hosts/win32/log_stream_win32.h"

#include <share.h>
#include <stdio.h>

std::unique_ptr<CLogStream> CWin32LogStream::Open(const std::wstring& strName) {
    // "a+": created if absent, content kept, every write at the end.
    // _SH_DENYRW: no other opener, in this process or another, while held.
    std::FILE* pFile = ::_wfsopen(strName.c_str(), L"a+", _SH_DENYRW);
    if (pFile == nullptr) {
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
