// orvik-update.exe: the Win32 host's services around the program entry.
#include <memory>

#include "cli/entry.h"
#include "platform/host.h"
#include "platform/platform_factory.h"

// Wide arguments, split by the system's usual command-line rules.
int wmain(int argc, wchar_t** argv) {
    std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CClock> pClock = CreatePlatformClock();
    std::unique_ptr<CHidHost> pHid = CreatePlatformHidHost();
    std::unique_ptr<CImageSource> pImages = CreatePlatformImageSource();
    std::unique_ptr<CDialogBackend> pDialogs = CreatePlatformDialogBackend();

    HOST_SERVICES services;
    services.pHid = pHid.get();
    services.pClock = pClock.get();
    services.pImages = pImages.get();
    services.pRuntime = pRuntime.get();
    services.pDialogs = pDialogs.get();
    SetHostServices(services);

    int nStatus = ProgramEntry(argc, argv);
    SetHostServices(HOST_SERVICES{});
    return nStatus;
}
