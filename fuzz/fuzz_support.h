// Pieces shared by the fuzz targets: a virtual clock, a quiet runtime and
// the check that turns a broken property into a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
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

// Pauses take no time; the clock only counts them.
class CFuzzClock : public CClock {
public:
    void Pause(std::uint32_t nMilliseconds) override { m_nNowMs += nMilliseconds; }
    std::uint64_t NowMs() override { return m_nNowMs; }
    LOCAL_TIME LocalTime() override { return {2016, 7, 4, 9, 5, 3}; }

private:
    std::uint64_t m_nNowMs = 0;
};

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
