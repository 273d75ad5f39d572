// The power seam: the machine stays awake while a transfer runs, since a
// device left half-written by a sleeping machine is worse than a missed
// sleep. Implemented by the Win32 host (SetThreadExecutionState), the Linux
// host (logind's block inhibitor) and the simulator, which records the
// requests and holds no real machine awake.
#pragma once

class CPower {
public:
    virtual ~CPower() = default;
    // Called with true when a transfer opens and false when it ends, by the
    // thread that runs the transfer: with several at once (one thread per
    // device) the host stays awake while any thread's request stands. An end
    // without a request is ignored. Never fails the transfer and returns
    // within a bound: a host that cannot hold the machine awake says why on
    // the runtime's debug channel, once, and the transfer goes on.
    virtual void KeepSystemAwake(bool bAwake) = 0;
};
