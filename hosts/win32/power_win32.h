// The power service on Windows: the system's execution state for the span
// of a transfer, and the 1 ms timer period with it.
#pragma once

#include "platform/power.h"

class CWin32Power : public CPower {
public:
    // A state of the calling thread, as the system's execution state is:
    // saying it twice counts once.
    void KeepSystemAwake(bool bAwake) override;
};
