#include "hosts/win32/timer_period_win32.h"

#include "hosts/win32/system_library.h"

namespace {
constexpr UINT TIMER_PERIOD_MS = 1;
constexpr UINT TIMER_NO_ERROR = 0; // TIMERR_NOERROR
} // namespace

CTimerPeriod::CTimerPeriod(PERIOD_PROC pBegin, PERIOD_PROC pEnd) : m_pBegin(pBegin), m_pEnd(pEnd) {
    if (m_pBegin == nullptr || m_pEnd == nullptr) {
        m_pBegin = nullptr;
        m_pEnd = nullptr;
    }
}

CTimerPeriod::~CTimerPeriod() {
    if (m_bRaised) {
        m_pEnd(TIMER_PERIOD_MS);
    }
}

void CTimerPeriod::SetTransferOpen(bool bOpen) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (bOpen) {
        m_transferThreads.insert(::GetCurrentThreadId());
    } else {
        m_transferThreads.erase(::GetCurrentThreadId());
    }
    Update();
}

void CTimerPeriod::BeginHold() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    ++m_nPauses;
    Update();
}

void CTimerPeriod::EndHold() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nPauses > 0) {
        --m_nPauses;
    }
    Update();
}

bool CTimerPeriod::IsRaised() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_bRaised;
}

void CTimerPeriod::Update() {
    const bool bNeeded = !m_transferThreads.empty() || m_nPauses > 0;
    if (m_pBegin == nullptr || bNeeded == m_bRaised) {
        return;
    }
    if (bNeeded) {
        // A refusal leaves the default period; the next holder asks again.
        m_bRaised = m_pBegin(TIMER_PERIOD_MS) == TIMER_NO_ERROR;
    } else {
        m_pEnd(TIMER_PERIOD_MS);
        m_bRaised = false;
    }
}

CTimerPeriod& ProcessTimerPeriod() {
    // winmm is not a known system library: loaded from the system folder
    // rather than linked, and never unloaded, since the period may be held
    // until the process ends.
    static CTimerPeriod period = [] {
        HMODULE hWinmm = LoadSystemLibrary(L"winmm.dll");
        if (hWinmm == nullptr) {
            return CTimerPeriod(nullptr, nullptr);
        }
        return CTimerPeriod(GetProc<CTimerPeriod::PERIOD_PROC>(hWinmm, "timeBeginPeriod"),
                            GetProc<CTimerPeriod::PERIOD_PROC>(hWinmm, "timeEndPeriod"));
    }();
    return period;
}
