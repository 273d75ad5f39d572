// The process and C runtime services on Linux.
#pragma once

#include <string>

#include "platform/runtime.h"

// The running program's file from /proc/self/exe, as the bytes the system
// gives; empty when it cannot be read.
std::string ProgramFilePath();

class CPosixRuntime : public CRuntime {
public:
    // A Linux process always has its executable and needs no framework
    // start-up (the dialog toolkit starts lazily when a dialog is shown).
    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    // From /proc/self/exe; empty when it cannot be read.
    std::wstring ExecutablePath() override;
    // UTF-8 on stdout, flushed after each text so progress dots show at once.
    void WriteConsole(const std::wstring& strText) override;
    // UTF-8 on stderr, flushed after each text.
    void WriteError(const std::wstring& strText) override;
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override;
    // Linux has no channel that only a debugger sees (as OutputDebugString
    // is on Windows); stderr and syslog reach the user, so diagnostics are
    // dropped here.
    void DebugOutput(const std::wstring& strText) override { (void)strText; }
    // "/var/log/orvik.log" is a file, not an option.
    bool AbsolutePathsBeginWithSlash() override { return true; }
};
