// SIGINT, SIGTERM and SIGHUP as requests to stop the run: passed to the
// command line's interruption by a thread of their own (the handler only
// writes a byte to a pipe), so a transfer under way always ends with its end
// of data and RESET. A signal ignored when the process started (nohup, a
// shell's background job) stays ignored.
#pragma once

#include <thread>

class CStopSignals {
public:
    // Installs the handlers and starts the thread; without a pipe or a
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
    void ReadRequests();

    int m_nReadFd = -1;
    std::thread m_thread;
};
