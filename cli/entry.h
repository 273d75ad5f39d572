// The program entry: options, update log, device check and the command-line
// run, or the update dialog. Callable many times in one process.
#pragma once

// argv[0] names the program and is never examined. Returns the exit status.
int ProgramEntry(int argc, const wchar_t* const* argv);
