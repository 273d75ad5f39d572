#include "cli/interruption.h"

#include <atomic>

#include "cli/messages.h"
#include "device/open_transfers.h"

namespace {

// Set by the entry's thread, read by a host's signal thread.
std::atomic<bool> g_bCommandLineRun{false};

} // namespace

void RequestInterruption() {
    if (OpenTransfers().RequestStop() == STOP_HELD_FIRST) {
        PrintNotice(L"Firmware transfer in progress: the updater stops when it has ended\n");
    }
}

bool InterruptionRequested() {
    return OpenTransfers().StopRequested();
}

bool CommandLineRunActive() {
    return g_bCommandLineRun.load();
}

void SetCommandLineRunActive(bool bActive) {
    g_bCommandLineRun.store(bActive);
}
