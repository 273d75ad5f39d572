// The process entry where the command line arrives as UTF-8 (Linux). The
// arguments are read as orvik-update reads them, so a file name that is not
// valid UTF-8 still names the same file.
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli/utf8_text.h"
#include "hosts/sim/sim_main.h"

int main(int argc, char** argv) {
    // As in orvik-update's entry: descriptors 0, 1 and 2 are open before
    // anything else is, so that the log or the trace cannot take their place.
    for (int nFd = STDIN_FILENO; nFd <= STDERR_FILENO; ++nFd) {
        if (::fcntl(nFd, F_GETFD) < 0 &&
            ::open("/dev/null", nFd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != nFd) {
            return 1;
        }
    }
    // As in orvik-update's entry: a reader of stdout that goes away must not
    // end the run in the middle of a transfer.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(WideFromUtf8(argv[i] != nullptr ? argv[i] : ""));
    }
    std::vector<const wchar_t*> wideArgv;
    for (const std::wstring& strArg : args) {
        wideArgv.push_back(strArg.c_str());
    }
    wideArgv.push_back(nullptr);
    return SimMain(argc, wideArgv.data());
}
