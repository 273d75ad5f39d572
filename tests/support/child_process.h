// A program run as a child of a test: argv without a shell, its standard
// streams where the test says, its output read by the test with a bound,
// its end awaited with a bound. POSIX.
//
// The child is spawned (posix_spawn), never forked: between a fork and its
// exec the child would run code of this process (a preloaded library's
// open or chdir, as umockdev's testbed has) whose locks another thread may
// hold at the fork, and so might never reach its exec.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Where one of the child's standard streams goes.
struct CHILD_STREAM {
    enum KIND {
        CAPTURED,   // a pipe that the test reads (Output(), Errors())
        NUL,        // /dev/null
        FILE,       // strPath, created or emptied, mode 0600
        DESCRIPTOR, // the test's own descriptor nFd
        INHERITED,  // the test's own stream
        CLOSED,     // none: the child starts without it
    };
    KIND nKind = CAPTURED;
    std::string strPath;
    int nFd = -1;

    static CHILD_STREAM Captured() { return {}; }
    static CHILD_STREAM Null() { return {NUL, {}, -1}; }
    static CHILD_STREAM File(const std::string& strPath) { return {FILE, strPath, -1}; }
    static CHILD_STREAM Descriptor(int nFd) { return {DESCRIPTOR, {}, nFd}; }
    static CHILD_STREAM Inherited() { return {INHERITED, {}, -1}; }
    static CHILD_STREAM Closed() { return {CLOSED, {}, -1}; }
};

struct CHILD_SETUP {
    std::string strFolder; // where it runs; empty: this process's folder
    // Changes to this process's environment: "NAME=value" sets NAME,
    // "NAME" removes it.
    std::vector<std::string> environment;
    CHILD_STREAM input = CHILD_STREAM::Null();
    CHILD_STREAM output = CHILD_STREAM::Captured();
    CHILD_STREAM errors = CHILD_STREAM::Captured();
    // A process group of its own, which Kill() ends whole.
    bool bOwnProcessGroup = false;
    // SIGINT, SIGTERM and SIGHUP start at their default actions and no
    // signal is blocked (a test runner may ignore SIGINT); SIGHUP ignored
    // instead, as under nohup.
    bool bIgnoreHangup = false;
};

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    // A child still running is killed; its captured pipes are closed.
    ~CChildProcess();

    // Starts args[0] (a path: no shell, no search) with args. False when it
    // cannot be started, with Errors() saying why.
    bool Start(const std::vector<std::string>& args, const CHILD_SETUP& setup = {});
    pid_t Pid() const { return m_nPid; }

    // Sends a signal while it has not been waited for.
    void Signal(int nSignal);
    // True once it has ended; never blocks.
    bool HasEnded();
    // Waits up to nBoundMs for its end. False when it is still running then.
    bool Wait(int nBoundMs);
    // Ends it (its group, if it has one) with SIGKILL and waits for it.
    void Kill();

    // Reads what its captured streams hold now, without waiting.
    void ReadAvailable();
    // Reads until stdout has grown past nLength bytes, or nBoundMs pass.
    // True when it has.
    bool WaitForOutput(std::size_t nLength, int nBoundMs);
    // Reads until it closes its captured streams (it has ended, mostly), or
    // nBoundMs pass. True when they were closed.
    bool ReadUntilClosed(int nBoundMs);
    // Its captured stdout and stderr so far.
    const std::string& Output() const { return m_strOutput; }
    const std::string& Errors() const { return m_strErrors; }

    // waitpid's status once it has ended.
    int WaitStatus() const { return m_nWaitStatus; }
    // Its exit status; -1 while it runs or when a signal ended it.
    int ExitStatus() const;
    // The signal that ended it; 0 while it runs or when it exited.
    int EndSignal() const;

private:
    void Reap(int nWaitStatus);

    pid_t m_nPid = -1;
    bool m_bOwnGroup = false;
    bool m_bEnded = false;
    int m_nWaitStatus = 0;
    int m_nOutput = -1; // read ends of the captured streams
    int m_nErrors = -1;
    std::string m_strOutput;
    std::string m_strErrors;
};

struct CHILD_RESULT {
    std::string strOutput; // stdout
    std::string strErrors; // stderr
    int nStatus = -1;      // exit status; -1 when it did not exit by itself
    bool bTimedOut = false;
};

// Runs args[0] with args (no shell) in the folder strFolder, stdin empty,
// to its end. A child still running after nTimeoutMs is killed. A program
// that cannot be started leaves nStatus -1 and strErrors saying why.
CHILD_RESULT RunChild(const std::vector<std::string>& args, const std::string& strFolder,
                      int nTimeoutMs);
