// The update log on Windows: a C runtime stream in text mode, so that each
// "\n" is stored as CR LF, opened for appending and shared with no one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "hosts/win32/win32.h"
#include "platform/runtime.h"

// strName opened for reading and writing, created if absent, content kept,
// shared with no one: as "a+" with _SH_DENYRW opens it. With bElevated a
// reparse point (a link) at the name is opened as itself and refused, never
// followed, and so is a file with more than one link: an elevated run must
// not write a file that a user could have planted. INVALID_HANDLE_VALUE on
// failure, with *pstrWhy, when given, the system's text or the reason.
HANDLE OpenHeldFile(const std::wstring& strName, bool bElevated, std::wstring* pstrWhy);

// True when this process runs elevated (an administrator's full token, or
// SYSTEM); false when it cannot tell.
bool ProcessIsElevated();

class CWin32LogStream : public CLogStream {
public:
    // Null when the file cannot be opened or another holder has it open;
    // then *pstrWhy, when given, is the system's text for the error. With
    // bElevated (an elevated or SYSTEM run, ProcessIsElevated) it is opened
    // as OpenHeldFile opens it for an elevated run.
    static std::unique_ptr<CLogStream>
    Open(const std::wstring& strName, std::wstring* pstrWhy = nullptr, bool bElevated = false);

    explicit CWin32LogStream(std::FILE* pFile) : m_pFile(pFile) {}
    ~CWin32LogStream() override;
    CWin32LogStream(const CWin32LogStream&) = delete;
    CWin32LogStream& operator=(const CWin32LogStream&) = delete;

    void Write(const std::string& strText) override;
    void Flush() override;
    bool Close() override;

private:
    std::FILE* m_pFile;
};
