// orvik-update on Linux: the host's services around the program entry.
#include <cstdio>

#include "cli/entry.h"
#include "platform/platform_factory.h"
#include "platform/platform_services.h"
#include "platform/utf8_text.h"

int main(int argc, char** argv) {
    if (!PreparePlatformProcess()) {
        return 1;
    }

    // Installed until main returns, before the services themselves go.
    const CPlatformServices services;
    if (!services.Ok()) {
        std::fputs("orvik-update: out of memory\n", stderr);
        return 1;
    }

    // The command line arrives as UTF-8; the entry takes wide strings.
    const CWideArguments args(argc, argv);
    return FinishPlatformProcess(ProgramEntry(argc, args.Argv()));
}
