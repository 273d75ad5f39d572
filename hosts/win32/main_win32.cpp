// orvik-update.exe: the Win32 host's services around the program entry.
#include <memory>

#include "cli/entry.h"
#include "platform/host_scope.h"
#include "platform/platform_factory.h"

// Wide arguments, split by the system's usual command-line rules.
int wmain(int argc, wchar_t** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }
    std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CClock> pClock = CreatePlatformClock();
    std::unique_ptr<CHidHost> pHid = CreatePlatformHidHost();
    std::unique_ptr<CImageSource> pImages = CreatePlatformImageSource();
    std::unique_ptr<CDialogBackend> pDialogs = CreatePlatformDialogBackend();
    std::unique_ptr<CDeviceLocks> pLocks = CreatePlatformDeviceLocks();
    std::unique_ptr<CPower> pPower = CreatePlatformPower();

    // Installed until wmain returns, before the services themselves go.
    const CHostServicesScope services(HOST_SERVICES{.pHid = pHid.get(),
                                                    .pClock = pClock.get(),
                                                    .pImages = pImages.get(),
                                                    .pRuntime = pRuntime.get(),
                                                    .pDialogs = pDialogs.get(),
                                                    .pLocks = pLocks.get(),
                                                    .pPower = pPower.get()});
    return FinishPlatformProcess(ProgramEntry(argc, argv));
}
