#include "hosts/win32/clock_win32.h"

#include "hosts/win32/system_library.h"

namespace {
constexpr UINT TIMER_RESOLUTION_MS = 1;
constexpr UINT TIMER_NO_ERROR = 0; // TIMERR_NOERROR
} // namespace

CWin32Clock::CWin32Clock() {
    // winmm is not a known system library either: load it from the system
    // folder rather than link it.
    m_hWinmm = LoadSystemLibrary(L"winmm.dll");
    if (m_hWinmm != nullptr) {
        auto pBeginPeriod = GetProc<TIME_PERIOD_PROC>(m_hWinmm, "timeBeginPeriod");
        m_pEndPeriod = GetProc<TIME_PERIOD_PROC>(m_hWinmm, "timeEndPeriod");
        if (pBeginPeriod != nullptr && m_pEndPeriod != nullptr) {
            m_bPeriodRaised = pBeginPeriod(TIMER_RESOLUTION_MS) == TIMER_NO_ERROR;
        }
    }
    if (!::QueryPerformanceFrequency(&m_frequency)) {
        m_frequency.QuadPart = 0;
    }
}

CWin32Clock::~CWin32Clock() {
    if (m_bPeriodRaised) {
        m_pEndPeriod(TIMER_RESOLUTION_MS);
    }
    if (m_hWinmm != nullptr) {
        ::FreeLibrary(m_hWinmm);
    }
}

void CWin32Clock::Pause(std::uint32_t nMilliseconds) {
    ::Sleep(nMilliseconds);
}

std::uint64_t CWin32Clock::NowMs() {
    LARGE_INTEGER counter;
    if (m_frequency.QuadPart <= 0 || !::QueryPerformanceCounter(&counter)) {
        return ::GetTickCount64();
    }
    // Split so that the product cannot overflow for a long-running machine.
    const auto nTicks = static_cast<std::uint64_t>(counter.QuadPart);
    const auto nFrequency = static_cast<std::uint64_t>(m_frequency.QuadPart);
    return nTicks / nFrequency * 1000 + nTicks % nFrequency * 1000 / nFrequency;
}

LOCAL_TIME CWin32Clock::LocalTime() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return LOCAL_TIME{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
