#include "cli/options.h"

#include "cli/text_format.h"
#include "cli/update_log.h"

bool ParseOptions(int argc, const wchar_t* const* argv) {
    bool bSilent = false;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* pszArg = argv[i];
        if (CompareNoCaseN(pszArg, L"/s", 2) == 0) {
            bSilent = true;
        } else if (CompareNoCaseN(pszArg, L"/log", 4) == 0) {
            // A following option is examined as an option, not taken as a name.
            if (i + 1 >= argc || argv[i + 1][0] == L'/') {
                ConsolePrint(L"No log file name specified\n");
                continue;
            }
            ++i;
            OpenUpdateLog(argv[i]);
        }
    }
    return bSilent;
}
