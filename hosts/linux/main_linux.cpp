// orvik-update on Linux: the host's services around the program entry.
#include <cstdio>
#include <memory>

#include "cli/entry.h"
#include "platform/host_scope.h"
#include "platform/platform_factory.h"
#include "platform/utf8_text.h"

int main(int argc, char** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }

    std::unique_ptr<CHidHost> pHid = CreatePlatformHidHost();
    std::unique_ptr<CClock> pClock = CreatePlatformClock();
    std::unique_ptr<CImageSource> pImages = CreatePlatformImageSource();
    std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CDialogBackend> pDialogs = CreatePlatformDialogBackend();
    std::unique_ptr<CDeviceLocks> pLocks = CreatePlatformDeviceLocks();
    if (!pHid || !pClock || !pImages || !pRuntime || !pDialogs || !pLocks) {
        std::fputs("orvik-update: out of memory\n", stderr);
        return 1;
    }

    // Installed until main returns, before the services themselves go.
    const CHostServicesScope services(HOST_SERVICES{.pHid = pHid.get(),
                                                    .pClock = pClock.get(),
                                                    .pImages = pImages.get(),
                                                    .pRuntime = pRuntime.get(),
                                                    .pDialogs = pDialogs.get(),
                                                    .pLocks = pLocks.get()});

    // The command line arrives as UTF-8; the entry takes wide strings.
    const CWideArguments args(argc, argv);
    return FinishPlatformProcess(ProgramEntry(argc, args.Argv()));
}
