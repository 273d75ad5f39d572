// Pieces shared by the fuzz targets: a quiet runtime and the check that
// turns a broken property into a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/runtime.h"

// A broken property is a finding: say which and stop, so libFuzzer keeps the
// input that did it.
#define FUZZ_CHECK(bCondition, pszWhat)                                                            \
    do {                                                                                           \
        if (!(bCondition)) {                                                                       \
            std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", pszWhat, __FILE__,          \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A runtime that shows nothing, opens no log and counts the keep-awake
// requests of the download engine.
class CQuietRuntime : public CRuntime {
public:
    bool HaveModuleHandle() override { return true; }
    bool InitFramework() override { return true; }
    std::wstring ExecutablePath() override { return L"/fuzz/orvik-update"; }
    void WriteConsole(const std::wstring& strText) override { (void)strText; }
    std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName) override {
        (void)strName;
        return nullptr;
    }
    void DebugOutput(const std::wstring& strText) override { (void)strText; }
    void KeepSystemAwake(bool bAwake) override { m_bAwake = bAwake; }

    bool m_bAwake = false;
};
