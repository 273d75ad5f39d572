#include "platform/diagnostics.h"

#include <atomic>
#include <cstdint>
#include <cwctype>

#include "platform/host.h"

namespace {

// Set by the entry's thread before any other starts; read by all.
std::atomic<bool> g_bVerbose{false};
std::atomic<std::uint64_t> g_nStartMs{0};
thread_local std::wstring t_strLabel;

} // namespace

void SetVerboseDiagnostics(bool bVerbose) {
    CClock* pClock = HostServices().pClock;
    g_nStartMs = pClock != nullptr ? pClock->NowMs() : 0;
    g_bVerbose = bVerbose;
}

bool VerboseDiagnostics() {
    return g_bVerbose;
}

void Diagnose(const std::wstring& strText) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (pRuntime == nullptr) {
        return;
    }
    // System texts end in a line break.
    std::size_t nEnd = strText.size();
    while (nEnd > 0 && std::iswspace(static_cast<std::wint_t>(strText[nEnd - 1]))) {
        --nEnd;
    }
    const std::wstring strLine = t_strLabel + strText.substr(0, nEnd);
    pRuntime->DebugOutput(strLine);
    if (!g_bVerbose) {
        return;
    }
    CClock* pClock = HostServices().pClock;
    const std::uint64_t nNow = pClock != nullptr ? pClock->NowMs() : 0;
    const std::uint64_t nStart = g_nStartMs;
    // One call per line: the lines of several threads never run together.
    pRuntime->WriteError(std::to_wstring(nNow >= nStart ? nNow - nStart : 0) + L" ms  " + strLine +
                         L"\n");
}

CDiagnosticsLabel::CDiagnosticsLabel(const std::wstring& strLabel) : m_strBefore(t_strLabel) {
    t_strLabel = strLabel;
}

CDiagnosticsLabel::~CDiagnosticsLabel() {
    t_strLabel = m_strBefore;
}
