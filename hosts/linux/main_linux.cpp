// orvik-update on Linux: the host's services around the program entry.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/entry.h"
#include "cli/utf8_text.h"
#include "platform/host_scope.h"
#include "platform/platform_factory.h"

int main(int argc, char** argv) {
    // Descriptors 0, 1 and 2 are open before anything else is: started
    // without one, the log would be opened in its place and take the
    // console's text. (orvik-update-sim's entry does the same.)
    for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
        if (::fcntl(nFd, F_GETFD) < 0 &&
            ::open("/dev/null", nFd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != nFd) {
            return 1;
        }
    }
    // A reader of stdout that goes away (orvik-update /s | head -1) must not
    // kill the process in the middle of a transfer; console errors are
    // ignored like any other.
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<CHidHost> pHid = CreatePlatformHidHost();
    std::unique_ptr<CClock> pClock = CreatePlatformClock();
    std::unique_ptr<CImageSource> pImages = CreatePlatformImageSource();
    std::unique_ptr<CRuntime> pRuntime = CreatePlatformRuntime();
    std::unique_ptr<CDialogBackend> pDialogs = CreatePlatformDialogBackend();
    if (!pHid || !pClock || !pImages || !pRuntime || !pDialogs) {
        std::fputs("orvik-update: out of memory\n", stderr);
        return 1;
    }

    // Installed until main returns, before the services themselves go.
    const CHostServicesScope services(HOST_SERVICES{.pHid = pHid.get(),
                                                    .pClock = pClock.get(),
                                                    .pImages = pImages.get(),
                                                    .pRuntime = pRuntime.get(),
                                                    .pDialogs = pDialogs.get()});

    // The command line arrives as UTF-8; the entry takes wide strings.
    std::vector<std::wstring> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        args.push_back(WideFromUtf8(argv[i] != nullptr ? argv[i] : ""));
    }
    std::vector<const wchar_t*> argvWide;
    argvWide.reserve(args.size() + 1);
    for (const std::wstring& arg : args) {
        argvWide.push_back(arg.c_str());
    }
    argvWide.push_back(nullptr);

    return ProgramEntry(argc, argvWide.data());
}
