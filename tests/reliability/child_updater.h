// An updater program (orvik-update or orvik-update-sim) as a separate process
// with its console on a pipe the test holds, and a wait for a file to change
// without a fixed sleep.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

// Waits until the file at path satisfies fnDone or 60 s pass: each change in
// its folder wakes the wait. True when fnDone was satisfied.
bool WaitForFile(const std::filesystem::path& path,
                 const std::function<bool(const std::string&)>& fnDone);

class CChildUpdater {
public:
    // How the child starts.
    struct START {
        // Room left in its console pipe: it can print exactly that many bytes
        // and then stays blocked on the next text until the pipe is read or
        // closed. -1: an ordinary pipe (the tests' programs print far less
        // than it holds).
        int nConsoleRoom = -1;
        // A standard descriptor (0, 1 or 2) the child starts without; -1 for
        // none. Without descriptor 1 it has no console pipe.
        int nClosedFd = -1;
    };

    CChildUpdater() = default;
    CChildUpdater(const CChildUpdater&) = delete;
    CChildUpdater& operator=(const CChildUpdater&) = delete;
    // A child still running is killed.
    ~CChildUpdater();

    // Runs strProgram with args after its name. False when it cannot be
    // started (or the pipe cannot be given the room asked for).
    bool Start(const std::string& strProgram, const std::vector<std::string>& args,
               const START& start);
    pid_t Pid() const { return m_child.Pid(); }

    // What it printed so far (after the fill), without waiting for more.
    std::string Console();
    // The console's reader goes away; what it held is lost.
    void CloseConsole();

    // Kills it; true when it was still running (killed, not ended).
    bool Kill();
    // Waits up to nSeconds for it to end, with *pnStatus its exit status, or
    // 128 plus the signal that ended it. False when it had not ended by then:
    // it is killed, so a hang fails the test rather than holding it.
    bool Wait(int nSeconds, int* pnStatus);

private:
    CChildProcess m_child;
    int m_nRead = -1; // the console pipe's read end
    std::string m_strConsole;
};
