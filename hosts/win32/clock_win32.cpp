#include "hosts/win32/clock_win32.h"

#include "hosts/win32/exact_pause_win32.h"
#include "hosts/win32/system_library.h"
#include "hosts/win32/timer_period_win32.h"

namespace {

constexpr std::int64_t NS_PER_MS = 1000000;
constexpr std::uint64_t NS_PER_S = 1000000000;
// Not in MinGW's headers (synchapi.h of the Windows SDK).
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG = 0x00000002;
constexpr DWORD TIMER_ACCESS = TIMER_MODIFY_STATE | SYNCHRONIZE;

std::int64_t CounterNowNs(const LARGE_INTEGER& frequency) {
    LARGE_INTEGER counter;
    if (frequency.QuadPart <= 0 || !::QueryPerformanceCounter(&counter)) {
        return static_cast<std::int64_t>(::GetTickCount64() * 1000000u);
    }
    // Split so that the product cannot overflow for a long-running machine.
    const auto nTicks = static_cast<std::uint64_t>(counter.QuadPart);
    const auto nFrequency = static_cast<std::uint64_t>(frequency.QuadPart);
    return static_cast<std::int64_t>(nTicks / nFrequency * NS_PER_S +
                                     nTicks % nFrequency * NS_PER_S / nFrequency);
}

// Sleep, which wakes on the system timer's tick and may end up to a tick
// early.
class CSleepWait : public CWaitTimer {
public:
    explicit CSleepWait(const LARGE_INTEGER& frequency) : m_frequency(frequency) {}
    std::int64_t NowNs() override { return CounterNowNs(m_frequency); }
    void Wait(std::int64_t nNs) override { ::Sleep(SleepMsCovering(nNs)); }

private:
    const LARGE_INTEGER& m_frequency;
};

// A high-resolution waitable timer of this pause's own, set for what is left.
class CTimerWait : public CSleepWait {
public:
    CTimerWait(const LARGE_INTEGER& frequency, HANDLE hTimer)
        : CSleepWait(frequency), m_hTimer(hTimer) {}
    void Wait(std::int64_t nNs) override {
        LARGE_INTEGER due;
        due.QuadPart = RelativeDueTime(nNs);
        if (!::SetWaitableTimer(m_hTimer, &due, 0, nullptr, nullptr, FALSE) ||
            ::WaitForSingleObject(m_hTimer, INFINITE) != WAIT_OBJECT_0) {
            CSleepWait::Wait(nNs);
        }
    }

private:
    HANDLE m_hTimer;
};

} // namespace

CWin32Clock::CWin32Clock() {
    if (!::QueryPerformanceFrequency(&m_frequency)) {
        m_frequency.QuadPart = 0;
    }
    // kernel32 is a known system library; what it lacks is looked up, not
    // linked, so that an older system still starts the program.
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    if (hKernel == nullptr) {
        return;
    }
    // Systems before Windows 10 1803 refuse the flag (invalid parameter).
    auto pCreateTimer = GetProc<CREATE_TIMER_PROC>(hKernel, "CreateWaitableTimerExW");
    if (pCreateTimer != nullptr) {
        HANDLE hTimer = pCreateTimer(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG,
                                     TIMER_ACCESS);
        if (hTimer != nullptr) {
            ::CloseHandle(hTimer);
            m_pCreateTimer = pCreateTimer;
        }
    }
    // Windows 11 may ignore a process's timer period while its windows are
    // minimised or covered; the updater's pauses and ticks matter to the
    // device then too. Systems before Windows 11 refuse the flag, systems
    // before Windows 8 lack the call: both keep their behaviour.
    using SET_PROCESS_INFORMATION_PROC =
        BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    auto pSetInformation = GetProc<SET_PROCESS_INFORMATION_PROC>(hKernel, "SetProcessInformation");
    if (pSetInformation != nullptr) {
        PROCESS_POWER_THROTTLING_STATE state{};
        state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
        state.ControlMask = PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION;
        state.StateMask = 0; // in control of the flag, and it is off
        m_bPeriodWhenHidden = pSetInformation(::GetCurrentProcess(), ProcessPowerThrottling, &state,
                                              sizeof state) != FALSE;
    }
    ProcessTimerPeriod();
}

void CWin32Clock::Pause(std::uint32_t nMilliseconds) {
    const std::int64_t nNs = static_cast<std::int64_t>(nMilliseconds) * NS_PER_MS;
    if (m_pCreateTimer != nullptr) {
        // One timer per pause: pauses of several threads never share one.
        HANDLE hTimer = m_pCreateTimer(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION_FLAG,
                                       TIMER_ACCESS);
        if (hTimer != nullptr) {
            CTimerWait wait(m_frequency, hTimer);
            PauseAtLeast(wait, nNs);
            ::CloseHandle(hTimer);
            return;
        }
    }
    // At the default period a 10 ms Sleep lasts a whole 15.6 ms tick.
    CTimerPeriod& period = ProcessTimerPeriod();
    period.BeginHold();
    CSleepWait wait(m_frequency);
    PauseAtLeast(wait, nNs);
    period.EndHold();
}

std::uint64_t CWin32Clock::NowMs() {
    return static_cast<std::uint64_t>(CounterNowNs(m_frequency)) / NS_PER_MS;
}

LOCAL_TIME CWin32Clock::LocalTime() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return LOCAL_TIME{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
