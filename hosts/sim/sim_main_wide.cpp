// The process entry where the command line arrives as wide text (Windows,
// linked with -municode).
#include "hosts/sim/sim_main.h"

int wmain(int argc, wchar_t** argv) {
    return SimMain(argc, argv);
}
