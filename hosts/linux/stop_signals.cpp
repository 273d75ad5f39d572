#include "hosts/linux/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include "cli/interruption.h"
#include "device/open_transfers.h"

namespace {

// Ends the process as nSignal asks, without the run's own end.
[[noreturn]] void EndForSignal(int nSignal) {
    if (nSignal == SIGINT) {
        ::signal(SIGINT, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(SIGINT);
    }
    ::_exit(1);
}

} // namespace

CStopSignals::CStopSignals() {
    sigemptyset(&m_signals);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(nSignal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            sigaddset(&m_signals, nSignal);
            m_nWakeSignal = m_nWakeSignal == 0 ? nSignal : m_nWakeSignal;
        }
    }
    if (m_nWakeSignal == 0) {
        return;
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &m_signals, &previous);
    try {
        m_thread = std::thread([this] { TakeSignals(); });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        m_nWakeSignal = 0;
    }
}

CStopSignals::~CStopSignals() {
    if (!m_thread.joinable()) {
        return;
    }
    m_bQuit = true;
    ::pthread_kill(m_thread.native_handle(), m_nWakeSignal);
    m_thread.join();
    // The signals stay blocked: the process is about to end with the run's
    // status.
}

void CStopSignals::TakeSignals() {
    for (;;) {
        int nSignal = 0;
        if (::sigwait(&m_signals, &nSignal) != 0) {
            continue;
        }
        if (m_bQuit) {
            return;
        }
        int nNone = 0;
        m_nFirstSignal.compare_exchange_strong(nNone, nSignal);
        RequestInterruption();
        // A command-line run ends itself at its next safe point; anything
        // else (the dialog) ends here once no transfer is open.
        if (!CommandLineRunActive()) {
            OpenTransfers().WaitUntilNoneOpen();
            if (!CommandLineRunActive()) {
                EndForSignal(m_nFirstSignal);
            }
        }
    }
}

int CStopSignals::Finish(int nStatus) {
    const int nSignal = m_nFirstSignal;
    if (nSignal == 0) {
        return nStatus;
    }
    if (nSignal == SIGINT) {
        EndForSignal(nSignal);
    }
    return 1;
}
