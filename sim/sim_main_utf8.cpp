// The process entry where the command line arrives as UTF-8 (Linux).
#include <string>
#include <vector>

#include "sim/sim_main.h"
#include "sim/sim_text.h"

int main(int argc, char** argv) {
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(SimUtf8ToWide(argv[i]));
    }
    std::vector<const wchar_t*> wideArgv;
    for (const std::wstring& strArg : args) {
        wideArgv.push_back(strArg.c_str());
    }
    wideArgv.push_back(nullptr);
    return SimMain(argc, wideArgv.data());
}
