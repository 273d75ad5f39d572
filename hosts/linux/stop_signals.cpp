#include "hosts/linux/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "cli/interruption.h"
#include "device/open_transfers.h"

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char BYTE_SIGNAL = 1;
constexpr unsigned char BYTE_QUIT = 0;

// Written by the handler, read by the thread: async-signal-safe only.
volatile sig_atomic_t g_nFirstSignal = 0;
int g_nWriteFd = -1;

void OnStopSignal(int nSignal) {
    const int nSavedErrno = errno;
    if (g_nFirstSignal == 0) {
        g_nFirstSignal = nSignal;
    }
    const unsigned char byRequest = BYTE_SIGNAL;
    // A full pipe already holds a request: this one may go.
    (void)!::write(g_nWriteFd, &byRequest, 1);
    errno = nSavedErrno;
}

// Ends the process as the first signal asks, without the run's own end.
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
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    m_nReadFd = fds[0];
    g_nWriteFd = fds[1];
    try {
        m_thread = std::thread([this] { ReadRequests(); });
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        m_nReadFd = -1;
        g_nWriteFd = -1;
        return;
    }
    for (int nSignal : STOP_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(nSignal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(nSignal, &action, nullptr);
    }
}

CStopSignals::~CStopSignals() {
    if (!m_thread.joinable()) {
        return;
    }
    const unsigned char byQuit = BYTE_QUIT;
    while (::write(g_nWriteFd, &byQuit, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    // The handlers stay: a late signal writes to a pipe nobody reads.
}

void CStopSignals::ReadRequests() {
    for (;;) {
        unsigned char byRequest = BYTE_QUIT;
        const ssize_t nRead = ::read(m_nReadFd, &byRequest, 1);
        if (nRead < 0 && errno == EINTR) {
            continue;
        }
        if (nRead != 1 || byRequest == BYTE_QUIT) {
            return;
        }
        RequestInterruption();
        // A command-line run ends itself at its next safe point; anything
        // else (the dialog) ends here once no transfer is open.
        if (!CommandLineRunActive()) {
            OpenTransfers().WaitUntilNoneOpen();
            if (!CommandLineRunActive()) {
                EndForSignal(g_nFirstSignal);
            }
        }
    }
}

int CStopSignals::Finish(int nStatus) {
    const int nSignal = g_nFirstSignal;
    if (nSignal == 0) {
        return nStatus;
    }
    if (nSignal == SIGINT) {
        EndForSignal(nSignal);
    }
    return 1;
}
