#include "platform/diagnostics.h"

#include <atomic>
#include <cstdint>
#include <cwctype>
#include <mutex>

#include "platform/host.h"

namespace {

// Set by the entry's thread before any other starts; read by all.
std::atomic<bool> g_bVerbose{false};
std::atomic<std::uint64_t> g_nStartMs{0};
// The label of the thread's innermost CDiagnosticsLabel, or none. A plain
// pointer: a thread that ends runs no destructor of it after its last step.
thread_local const std::wstring* t_pLabel = nullptr;
std::mutex g_stderrLock;

} // namespace

void SetVerboseDiagnostics(bool bVerbose) {
    CClock* pClock = HostServices().pClock;
    g_nStartMs = pClock != nullptr ? pClock->NowMs() : 0;
    g_bVerbose = bVerbose;
}

bool VerboseDiagnostics() {
    return g_bVerbose;
}

std::uint64_t DiagnosticsMs() {
    CClock* pClock = HostServices().pClock;
    const std::uint64_t nNow = pClock != nullptr ? pClock->NowMs() : 0;
    const std::uint64_t nStart = g_nStartMs;
    return nNow >= nStart ? nNow - nStart : 0;
}

void WriteStderr(const std::wstring& strText) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (pRuntime != nullptr) {
        const std::lock_guard<std::mutex> lock(g_stderrLock);
        pRuntime->WriteError(strText);
    }
}

std::wstring TrimmedText(const std::wstring& strText) {
    std::size_t nEnd = strText.size();
    while (nEnd > 0 && std::iswspace(static_cast<std::wint_t>(strText[nEnd - 1]))) {
        --nEnd;
    }
    return strText.substr(0, nEnd);
}

void Diagnose(const std::wstring& strText) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (!g_bVerbose || pRuntime == nullptr) {
        return;
    }
    std::wstring strLine = std::to_wstring(DiagnosticsMs()) + L" ms  " +
                           (t_pLabel != nullptr ? *t_pLabel : std::wstring());
    // One line: a system text of two lines is joined.
    for (const wchar_t c : TrimmedText(strText)) {
        if (c == L'\n') {
            strLine += L' ';
        } else if (c != L'\r') {
            strLine += c;
        }
    }
    // One call per line: the lines of several threads never run together.
    WriteStderr(strLine + L"\n");
}

std::wstring DiagnosticHex(unsigned nValue, int nDigits) {
    static const wchar_t DIGITS[] = L"0123456789ABCDEF";
    std::wstring strText;
    for (int nShift = (nDigits - 1) * 4; nShift >= 0; nShift -= 4) {
        strText.push_back(DIGITS[(nValue >> nShift) & 0xF]);
    }
    return L"0x" + strText;
}

std::wstring DiagnosticText(const std::string& strText) {
    std::wstring strWide;
    for (const char c : strText) {
        // A byte that is not printable ASCII is shown by its code.
        const auto byChar = static_cast<unsigned char>(c);
        strWide += byChar >= 0x20 && byChar < 0x7F ? std::wstring(1, static_cast<wchar_t>(byChar))
                                                   : L"\\x" + DiagnosticHex(byChar, 2).substr(2);
    }
    return strWide;
}

CDiagnosticsLabel::CDiagnosticsLabel(const std::wstring& strLabel)
    : m_strLabel(strLabel), m_pBefore(t_pLabel) {
    t_pLabel = &m_strLabel;
}

CDiagnosticsLabel::~CDiagnosticsLabel() {
    t_pLabel = m_pBefore;
}
