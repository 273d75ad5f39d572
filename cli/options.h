// The command-line options: /s selects the command-line run, /log NAME
// opens the update log; /list, /all, /device SERIAL and /json ask about or
// update several devices; /? and /version print what the program is.
// Options match without regard to the case of ASCII letters (/s and /log by
// their first characters, the others whole); each of the others has a
// GNU-style alias too (--list, --json, --all, --device, --help, --version).
// Everything else is ignored.
#pragma once

#include <string>
#include <vector>

// What reading the options does on the way, in the order of the command
// line: a log to open, or a notice to print.
struct OPTION_STEP {
    bool bOpenLog;
    std::wstring strText; // the log's name, or the notice
};

struct COMMAND_LINE {
    bool bSilent = false;  // /s
    bool bHelp = false;    // /?, /help, -h, --help
    bool bVersion = false; // /version, --version
    bool bList = false;    // /list
    bool bAll = false;     // /all
    bool bJson = false;    // /json
    bool bDevice = false;  // /device with a serial after it
    std::wstring strDevice;
    std::vector<OPTION_STEP> steps;
};

// Reads argv[1..argc-1] in order; opens and prints nothing. A name after
// /log and a serial after /device are the next argument unless there is
// none or it begins with '/' (for /device: or is an alias, "--json"). With
// bPathsBeginWithSlash (where absolute file names do, on Linux), an
// argument that begins with '/' and holds a further '/' is a path, never an
// option: "/log /var/log/orvik.log" names the log.
COMMAND_LINE ReadCommandLine(int argc, const wchar_t* const* argv, bool bPathsBeginWithSlash);

// Takes the steps in order: opens each log (the last one open receives the
// entries) and prints each notice (a message, messages.h).
void TakeOptionSteps(const COMMAND_LINE& commandLine);
