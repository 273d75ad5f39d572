// The process's open transfers and its interruption request: one count for
// every connection and thread, beside its own lock. A transfer is open from
// START to the RESET, or to the failure that ends it; an interruption (a
// signal, the console's close, the end of the session) is held while any is
// open, and no transfer opens after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

// What RequestStop found.
enum STOP_REQUEST {
    STOP_NOW,       // no transfer is open: the run may end at its next safe point
    STOP_HELD,      // held until the open transfers have ended
    STOP_HELD_FIRST // held, and the first request that was: say so once
};

// Told that the count went from none to some or back; called on the thread
// that made the change, after the count's lock is let go, so the count may
// have moved again: the listener reads it afresh.
using TRANSFERS_CHANGED_PROC = void (*)();

class COpenTransfers {
public:
    // Opens a transfer: false, and nothing counted, once a stop is requested.
    bool Open();
    // Ends a transfer that Open counted.
    void Close();
    // Asks the run to stop; async-signal-unsafe (call it from a thread).
    STOP_REQUEST RequestStop();
    bool StopRequested();
    std::size_t OpenCount();
    // Blocks until no transfer is open. Never from a counted thread of the
    // virtual clock: the transfers' own threads must run for it to return.
    void WaitUntilNoneOpen();
    // Forgets the request and the count (for tests; no transfer may be open).
    void Reset();
    // The one listener of the count's changes (a host's); null: none.
    void SetChangeListener(TRANSFERS_CHANGED_PROC pListener);

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::size_t m_nOpen = 0;
    bool m_bStopRequested = false;
    bool m_bHeldSaid = false;
    TRANSFERS_CHANGED_PROC m_pListener = nullptr;
};

// The one of the process.
COpenTransfers& OpenTransfers();
