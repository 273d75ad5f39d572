// The update log on Windows: a C runtime stream in text mode, so that each
// "\n" is stored as CR LF, opened for appending and shared with no one.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/runtime.h"

// True when this process runs elevated (an administrator's full token, or
// SYSTEM); false when it cannot tell.
bool ProcessIsElevated();

class CWin32LogStream : public CLogStream {
public:
    // Null when the file cannot be opened or another holder has it open;
    // then *pstrWhy, when given, is the system's text for the error. With
    // bElevated (an elevated or SYSTEM run, ProcessIsElevated) the log must
    // not be one that a user could have planted: a reparse point (a link)
    // at the name is opened as itself and refused, never followed, and so
    // is a file with more than one link (a hard link to another file).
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
