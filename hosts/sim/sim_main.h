// orvik-update-sim: the program entry on the simulated bus.
#pragma once

// The whole program on a wide command line (argv[0] first). Returns the
// exit status: the entry's, or SIM_EXIT_BAD_OPTION.
int SimMain(int argc, const wchar_t* const* argv);
