// The process entry where the command line arrives as wide text (Windows,
// linked with -municode).
#include "hosts/sim/sim_main.h"
#include "platform/platform_factory.h"

int wmain(int argc, wchar_t** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }
    return FinishPlatformProcess(SimMain(argc, argv));
}
