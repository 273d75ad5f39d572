// The command-line options: /s selects the command-line run, /log NAME
// opens the update log; /list, /all, /device SERIAL and /json ask about or
// update several devices; /record NAME writes down what the devices said;
// /? and /version print what the program is. Options match without regard
// to the case of ASCII letters (/s and /log by their first characters, the
// others whole); each of the others has a GNU-style alias too (--list,
// --json, --all, --device, --record, --verbose, --help, --version). Everything else is ignored; an
// ignored argument that looks like a mistyped option is named on stderr.
#pragma once

#include <string>
#include <vector>

// What reading the options does on the way, in the order of the command
// line.
enum OPTION_STEP_KIND {
    STEP_OPEN_LOG,    // strText names the log
    STEP_OPEN_RECORD, // strText names the recording
    STEP_MESSAGE,     // a message of the program's own (messages.h)
    STEP_NOTICE,      // a line on stderr: an ignored argument that looks mistyped
    STEP_DIAGNOSTIC,  // said only under /verbose: an option taken by its prefix
};
struct OPTION_STEP {
    OPTION_STEP_KIND nKind;
    std::wstring strText; // the log's name, or the text without its line end
};

struct COMMAND_LINE {
    bool bSilent = false;  // /s
    bool bHelp = false;    // /?, /help, -h, --help
    bool bVersion = false; // /version, --version
    bool bList = false;    // /list
    bool bAll = false;     // /all
    bool bJson = false;    // /json
    bool bVerbose = false; // /verbose
    bool bDevice = false;  // /device with a serial after it
    std::wstring strDevice;
    std::vector<OPTION_STEP> steps;
    // argv[1..argc-1] as given: what a recording says it was run with.
    std::vector<std::wstring> arguments;
};

// Reads argv[1..argc-1] in order; opens and prints nothing. A name after
// /log and a serial after /device or a name after /record are the next
// argument unless there is none or it begins with '/' (for /device and
// /record: or is an alias, "--json"); of several /record names the last
// counts. With
// bPathsBeginWithSlash (where absolute file names do, on Linux), an
// argument that begins with '/' and holds a further '/' is a path, never an
// option: "/log /var/log/orvik.log" names the log.
COMMAND_LINE ReadCommandLine(int argc, const wchar_t* const* argv, bool bPathsBeginWithSlash);

// Takes the steps in order: opens each log (the last one open receives the
// entries) and the recording, prints each message and notice, and each
// diagnostic under /verbose.
void TakeOptionSteps(const COMMAND_LINE& commandLine);
