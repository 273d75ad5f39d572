// The command-line options: /s selects the command-line run, /log NAME
// opens the update log. Everything else is ignored.
#pragma once

// Reads argv[1..argc-1] in order, opening the log of each /log NAME on the
// way. True when a /s option was seen.
bool ParseOptions(int argc, const wchar_t* const* argv);
