// The system timer's 1 ms period, held only while something needs it: a
// thread with a transfer open, a dialog on the screen (its window timers
// wake on that tick) or a pause that has only Sleep to wait with. Otherwise
// the system keeps its default period of about 15.6 ms, which costs less
// power.
#pragma once

#include <mutex>
#include <set>

#include "hosts/win32/win32.h"

class CTimerPeriod {
public:
    // timeBeginPeriod / timeEndPeriod; with either null the period is never
    // raised.
    using PERIOD_PROC = UINT(WINAPI*)(UINT);

    CTimerPeriod(PERIOD_PROC pBegin, PERIOD_PROC pEnd);
    // Lowers the period if it is still raised.
    ~CTimerPeriod();
    CTimerPeriod(const CTimerPeriod&) = delete;
    CTimerPeriod& operator=(const CTimerPeriod&) = delete;

    // The calling thread's transfer opened or ended, as the power's KeepSystemAwake says:
    // a state of the thread, like the system's own execution state, so
    // saying it twice counts once.
    void SetTransferOpen(bool bOpen);
    // Around a wait that needs the 1 ms tick besides a transfer: a pause that
    // has only Sleep to wait with, or a dialog on the screen (its poll and
    // download timers keep the pace they had when the period was held for
    // the process's life). These nest.
    void BeginHold();
    void EndHold();
    // True while the period is raised (timeBeginPeriod accepted it).
    bool IsRaised() const;

private:
    // Raises or lowers the period to match what holds it; under m_mutex.
    void Update();

    PERIOD_PROC m_pBegin;
    PERIOD_PROC m_pEnd;
    mutable std::mutex m_mutex;
    std::set<DWORD> m_transferThreads;
    int m_nPauses = 0;
    bool m_bRaised = false;
};

// The process's own, over winmm.dll from the system folder (loaded the first
// time it is asked for and kept for the life of the process). Without winmm
// the period is never raised.
CTimerPeriod& ProcessTimerPeriod();
