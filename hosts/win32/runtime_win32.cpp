#include "hosts/win32/runtime_win32.h"

#include <cstdio>
#include <string>

#include "cli/text_format.h"
#include "hosts/win32/line_stream_win32.h"
#include "hosts/win32/log_stream_win32.h"
#include "hosts/win32/system_library.h"

namespace {
// Longest path the system hands out (\\?\ paths included).
constexpr DWORD MAX_LONG_PATH = 32768;
} // namespace

bool CWin32Runtime::HaveModuleHandle() {
    return ::GetModuleHandleW(nullptr) != nullptr;
}

bool CWin32Runtime::InitFramework() {
    if (::GetModuleHandleW(nullptr) == nullptr || ::GetCommandLineW() == nullptr) {
        return false;
    }
    // Libraries that the system loads for us later (the dialog's controls,
    // the timer library) come from the system folder only, never from the
    // executable's or the current folder. Looked up, not linked: a system
    // without the call would refuse to start the program at all, and the
    // updater's own loads name the system folder anyway.
    using SET_DIRECTORIES_PROC = BOOL(WINAPI*)(DWORD);
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    auto pSetDirectories = hKernel == nullptr
                               ? nullptr
                               : GetProc<SET_DIRECTORIES_PROC>(hKernel, "SetDefaultDllDirectories");
    if (pSetDirectories != nullptr) {
        pSetDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    return true;
}

std::wstring CWin32Runtime::ExecutablePath() {
    std::wstring strPath(MAX_PATH, L'\0');
    for (;;) {
        DWORD nLength =
            ::GetModuleFileNameW(nullptr, strPath.data(), static_cast<DWORD>(strPath.size()));
        if (nLength == 0) {
            return std::wstring();
        }
        // A full buffer means the path was cut: try a larger one.
        if (nLength < strPath.size() || strPath.size() >= MAX_LONG_PATH) {
            strPath.resize(nLength);
            return strPath;
        }
        strPath.resize(strPath.size() * 2);
    }
}

namespace {

void WriteNarrow(const std::wstring& strText, std::FILE* pStream) {
    // One byte per character: a character no single byte can hold becomes
    // '?' instead of silently ending the rest of the text.
    const std::string strBytes = NarrowText(strText);
    // stdout is fully buffered on a pipe or a file: flush so that each text,
    // the progress dots included, is seen at once.
    std::fwrite(strBytes.data(), 1, strBytes.size(), pStream);
    std::fflush(pStream);
}

} // namespace

void CWin32Runtime::WriteConsole(const std::wstring& strText) {
    WriteNarrow(strText, stdout);
}

void CWin32Runtime::WriteError(const std::wstring& strText) {
    WriteNarrow(strText, stderr);
}

std::unique_ptr<CLogStream> CWin32Runtime::OpenLog(const std::wstring& strName,
                                                   std::wstring* pstrWhy, LOG_LINE_ENDS nLineEnds) {
    // The log's C runtime stream stores "\n" as CR LF, and may write a long
    // text in several calls; a recording's lines are each one WriteFile.
    if (nLineEnds == LOG_LINE_ENDS_LF) {
        return CWin32LineStream::Open(strName, pstrWhy, ProcessIsElevated());
    }
    return CWin32LogStream::Open(strName, pstrWhy, ProcessIsElevated());
}

void CWin32Runtime::DebugOutput(const std::wstring& strText) {
    ::OutputDebugStringW(strText.c_str());
}
