#include "cli/options.h"

#include <cwchar>
#include <initializer_list>
#include <vector>

#include "cli/device_names.h"
#include "cli/messages.h"
#include "cli/option_spelling.h"
#include "cli/record_file.h"
#include "cli/text_format.h"
#include "cli/update_log.h"
#include "platform/diagnostics.h"

namespace {

// The whole argument, without regard to case.
bool Is(const wchar_t* pszArg, const wchar_t* pszOption) {
    return CompareNoCaseN(pszArg, pszOption, std::wcslen(pszOption) + 1) == 0;
}

// pszOption ("/list") or its GNU-style alias ("--list").
bool IsOption(const wchar_t* pszArg, const wchar_t* pszOption) {
    return Is(pszArg, pszOption) ||
           (pszArg[0] == L'-' && pszArg[1] == L'-' && Is(pszArg + 2, pszOption + 1));
}

// A GNU-style alias: "--json" after /device is an option, not a serial.
bool IsAlias(const wchar_t* pszArg) {
    if (pszArg[0] != L'-' || pszArg[1] != L'-') {
        return false;
    }
    for (const wchar_t* pszOption : {L"/device", L"/record", L"/help", L"/version", L"/list",
                                     L"/all", L"/json", L"/verbose"}) {
        if (IsOption(pszArg, pszOption)) {
            return true;
        }
    }
    return false;
}

// /status is taken as /s, /logfile as /log: said under /verbose.
void TakenByPrefix(const wchar_t* pszArg, const wchar_t* pszOption, COMMAND_LINE* pCommandLine) {
    if (!Is(pszArg, pszOption)) {
        pCommandLine->steps.push_back(
            {STEP_DIAGNOSTIC, L"option " + ShownArgument(pszArg) + L" taken as " + pszOption});
    }
}

} // namespace

COMMAND_LINE ReadCommandLine(int argc, const wchar_t* const* argv, bool bPathsBeginWithSlash) {
    COMMAND_LINE commandLine;
    const auto IsPath = [bPathsBeginWithSlash](const wchar_t* pszArg) {
        return bPathsBeginWithSlash && pszArg[0] == L'/' && std::wcschr(pszArg + 1, L'/');
    };
    // Whether argv[i] may be the value of the option before it.
    const auto IsValue = [&](int i) { return i < argc && (argv[i][0] != L'/' || IsPath(argv[i])); };

    for (int i = 1; i < argc; ++i) {
        commandLine.arguments.emplace_back(argv[i]);
    }
    for (int i = 1; i < argc; ++i) {
        const wchar_t* pszArg = argv[i];
        if (IsPath(pszArg)) {
            continue;
        }
        if (CompareNoCaseN(pszArg, L"/s", 2) == 0) {
            commandLine.bSilent = true;
            TakenByPrefix(pszArg, L"/s", &commandLine);
        } else if (CompareNoCaseN(pszArg, L"/log", 4) == 0) {
            TakenByPrefix(pszArg, L"/log", &commandLine);
            // A following option is examined as an option, not taken as a name.
            if (!IsValue(i + 1)) {
                commandLine.steps.push_back({STEP_MESSAGE, L"No log file name specified"});
                continue;
            }
            ++i;
            commandLine.steps.push_back({STEP_OPEN_LOG, argv[i]});
        } else if (IsOption(pszArg, L"/device")) {
            if (!IsValue(i + 1) || IsAlias(argv[i + 1])) {
                commandLine.steps.push_back({STEP_MESSAGE, L"No device serial specified"});
                continue;
            }
            ++i;
            commandLine.bDevice = true;
            commandLine.strDevice = argv[i];
        } else if (IsOption(pszArg, L"/record")) {
            if (!IsValue(i + 1) || IsAlias(argv[i + 1])) {
                commandLine.steps.push_back({STEP_NOTICE, L"No record file name specified"});
                continue;
            }
            ++i;
            // One recording: a later name replaces an earlier one.
            std::erase_if(commandLine.steps,
                          [](const OPTION_STEP& step) { return step.nKind == STEP_OPEN_RECORD; });
            commandLine.steps.push_back({STEP_OPEN_RECORD, argv[i]});
        } else if (Is(pszArg, L"/?") || IsOption(pszArg, L"/help") || Is(pszArg, L"-h")) {
            commandLine.bHelp = true;
        } else if (IsOption(pszArg, L"/version")) {
            commandLine.bVersion = true;
        } else if (IsOption(pszArg, L"/list")) {
            commandLine.bList = true;
        } else if (IsOption(pszArg, L"/all")) {
            commandLine.bAll = true;
        } else if (IsOption(pszArg, L"/json")) {
            commandLine.bJson = true;
        } else if (IsOption(pszArg, L"/verbose")) {
            commandLine.bVerbose = true;
        } else if (const wchar_t* pszMeant = NearestOption(pszArg)) {
            // Ignored as ever, but named: a typo must not pass unseen.
            commandLine.steps.push_back({STEP_NOTICE, L"ignored argument: " +
                                                          ShownArgument(pszArg) +
                                                          L" (did you mean " + pszMeant + L"?)"});
        }
    }
    return commandLine;
}

void TakeOptionSteps(const COMMAND_LINE& commandLine) {
    for (const OPTION_STEP& step : commandLine.steps) {
        switch (step.nKind) {
        case STEP_OPEN_LOG:
            OpenUpdateLog(step.strText.c_str());
            break;
        case STEP_OPEN_RECORD:
            OpenRecording(step.strText, commandLine.arguments);
            break;
        case STEP_MESSAGE:
            PrintMessage(step.strText + L"\n");
            break;
        case STEP_NOTICE:
            PrintNotice(step.strText + L"\n");
            break;
        case STEP_DIAGNOSTIC:
            Diagnose(step.strText);
            break;
        }
    }
}
