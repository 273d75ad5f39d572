#include "cli/interruption.h"

#include "cli/messages.h"
#include "device/open_transfers.h"

void RequestInterruption() {
    if (OpenTransfers().RequestStop() == STOP_HELD_FIRST) {
        PrintNotice(L"Firmware transfer in progress: the updater stops when it has ended\n");
    }
}

bool InterruptionRequested() {
    return OpenTransfers().StopRequested();
}
