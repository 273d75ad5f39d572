// orvik-update.exe: the Win32 host's services around the program entry.
#include "cli/entry.h"
#include "platform/platform_factory.h"
#include "platform/platform_services.h"

// Wide arguments, split by the system's usual command-line rules.
int wmain(int argc, wchar_t** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }
    // Installed until wmain returns, before the services themselves go.
    const CPlatformServices services;
    if (!services.Ok()) {
        return 1;
    }
    return FinishPlatformProcess(ProgramEntry(argc, argv));
}
