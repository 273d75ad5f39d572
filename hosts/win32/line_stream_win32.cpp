#include "hosts/win32/line_stream_win32.h"

#include <new>

#include "hosts/win32/log_stream_win32.h"

std::unique_ptr<CLogStream> CWin32LineStream::Open(const std::wstring& strName,
                                                   std::wstring* pstrWhy, bool bElevated) {
    HANDLE hFile = OpenHeldFile(strName, bElevated, pstrWhy);
    if (hFile == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    std::unique_ptr<CLogStream> pStream(new (std::nothrow) CWin32LineStream(hFile));
    if (!pStream) {
        ::CloseHandle(hFile);
        if (pstrWhy != nullptr) {
            *pstrWhy = L"out of memory";
        }
    }
    return pStream;
}

CWin32LineStream::~CWin32LineStream() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        Close();
    }
}

void CWin32LineStream::Write(const std::string& strText) {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        m_strPending += strText;
    }
}

void CWin32LineStream::Flush() {
    if (m_hFile != INVALID_HANDLE_VALUE) {
        WritePending();
    }
}

bool CWin32LineStream::Close() {
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return false;
    }
    WritePending();
    if (!::CloseHandle(m_hFile)) {
        m_bError = true;
    }
    m_hFile = INVALID_HANDLE_VALUE;
    return !m_bError;
}

bool CWin32LineStream::WritePending() {
    if (m_strPending.empty()) {
        return true;
    }
    std::string strText;
    strText.swap(m_strPending);
    if (m_bBroken) {
        m_bError = true;
        return false;
    }
    // Held by this handle alone, so the file's end is where this text begins.
    LARGE_INTEGER nEnd{};
    const LARGE_INTEGER nNoMove{};
    if (m_bDisk && !::SetFilePointerEx(m_hFile, nNoMove, &nEnd, FILE_END)) {
        m_bError = true;
        return false;
    }
    DWORD nWritten = 0;
    const BOOL bWritten = ::WriteFile(m_hFile, strText.data(), static_cast<DWORD>(strText.size()),
                                      &nWritten, nullptr);
    if (bWritten && nWritten == strText.size()) {
        return true;
    }
    // A full disk takes part of the text, or none: take back any part of it
    // so the next line does not continue a broken one.
    m_bError = true;
    const bool bCut = m_bDisk && ::SetFilePointerEx(m_hFile, nEnd, nullptr, FILE_BEGIN) &&
                      ::SetEndOfFile(m_hFile);
    if (nWritten > 0 && !bCut) {
        m_bBroken = true;
    }
    return false;
}
