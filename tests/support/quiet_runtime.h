// A runtime that shows nothing and opens no log. What the core sends it
// (console and stderr text, diagnostics) is kept for the test to read.
// Runtimes that must write real log files wrap the platform's own runtime
// instead (tests/cli, tests/reliability, the command-line fuzzer).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.h"

class CQuietRuntime : public CRuntime {
public:
    // strExecutable names the program, as the dialog's caption shows it.
    explicit CQuietRuntime(std::wstring strExecutable = L"/usr/bin/orvik-update")
        : m_strExecutable(std::move(strExecutable)) {}

    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return m_strExecutable; }
    void WriteConsole(const std::wstring& strText) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_strConsole += strText;
    }
    void WriteError(const std::wstring& strText) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_strErrors += strText;
    }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                        std::wstring* pstrWhy = nullptr,
                                        LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) override {
        (void)strName;
        (void)nLineEnds;
        if (pstrWhy != nullptr) {
            *pstrWhy = L"no log in this test";
        }
        return nullptr;
    }
    void DebugOutput(const std::wstring& strText) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_debug.push_back(strText);
    }

    std::wstring m_strExecutable;
    std::wstring m_strConsole;
    std::wstring m_strErrors;
    std::vector<std::wstring> m_debug;
    // The core writes from any thread (the threads of /all); a test reads
    // the texts once those threads have ended.
    std::mutex m_lock;
};
