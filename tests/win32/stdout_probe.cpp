#include "tests/win32/stdout_probe.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

CStdoutCapture::CStdoutCapture(const std::wstring& strPath, std::FILE* pStream)
    : m_pStream(pStream) {
    std::fflush(m_pStream);
    int nFile =
        ::_wopen(strPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
    if (nFile < 0) {
        return;
    }
    m_nSaved = ::_dup(::_fileno(m_pStream));
    if (m_nSaved >= 0 && ::_dup2(nFile, ::_fileno(m_pStream)) != 0) {
        ::_close(m_nSaved);
        m_nSaved = -1;
    }
    ::_close(nFile);
}

CStdoutCapture::~CStdoutCapture() {
    if (m_nSaved < 0) {
        return;
    }
    std::fflush(m_pStream);
    ::_dup2(m_nSaved, ::_fileno(m_pStream));
    ::_close(m_nSaved);
}
