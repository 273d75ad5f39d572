// The process entry where the command line arrives as UTF-8 (Linux). The
// process is readied and the arguments read as orvik-update does, so a file
// name that is not valid UTF-8 still names the same file.
#include "hosts/sim/sim_main.h"
#include "platform/platform_factory.h"
#include "platform/utf8_text.h"

int main(int argc, char** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }
    const CWideArguments args(argc, argv);
    return FinishPlatformProcess(SimMain(argc, args.Argv()));
}
