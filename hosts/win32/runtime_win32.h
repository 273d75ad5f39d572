// The process and C runtime services on Windows.
#pragma once

#include "hosts/win32/win32.h"

#include "platform/runtime.h"

class CWin32Runtime : public CRuntime {
public:
    bool HaveModuleHandle() override;
    bool InitFramework() override;
    std::wstring ExecutablePath() override;
    void WriteConsole(const std::wstring& strText) override;
    void WriteError(const std::wstring& strText) override;
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override;
    void DebugOutput(const std::wstring& strText) override;
};
