// SIGINT, SIGTERM and SIGHUP as requests to stop the run: blocked in every
// thread and taken by one thread of their own (sigwait), which passes them
// to the command line's interruption, so a transfer under way always ends
// with its end of data and RESET. A signal ignored when the process started
// (nohup, a shell's background job) stays ignored.
#pragma once

#include <signal.h>

#include <atomic>
#include <thread>

class CStopSignals {
public:
    // Blocks the signals and starts their thread; first thing in the
    // process, so that every later thread inherits the mask. Without a
    // thread the signals keep their actions.
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The run's end, once its entries are written: after SIGINT the signal
    // is raised again with its default action (a calling shell's loop then
    // stops); after SIGTERM or SIGHUP the status is 1; else nStatus.
    int Finish(int nStatus);

private:
    void TakeSignals();

    sigset_t m_signals;
    int m_nWakeSignal = 0; // one of m_signals, to wake the thread at the end
    std::atomic<int> m_nFirstSignal{0};
    std::atomic<bool> m_bQuit{false};
    std::thread m_thread;
};
