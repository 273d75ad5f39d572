#include "cli/entry.h"

#include <new>

#include "gui/app.h"
#include "cli/cmdline.h"
#include "cli/options.h"
#include "cli/update_log.h"
#include "gui/gui.h"
#include "platform/host.h"

namespace {

int RunDialog() {
    CGui* pDlg = new (std::nothrow) CGui();
    if (!pDlg) {
        return 1;
    }
    int nResult = pDlg->DoModal();
    delete pDlg;
    // -1: no dialog could be shown at all (the backend has said why).
    return nResult == -1 ? 1 : 0;
}

} // namespace

int ProgramEntry(int argc, const wchar_t* const* argv) {
    ResetUpdateLog();
    ResetCommandLineRun();

    if (!Runtime().HaveModuleHandle()) {
        ConsolePrint(L"Fatal Error: GetModuleHandle failed\n");
        return 1;
    }
    if (!theApp.InitInstance()) {
        ConsolePrint(L"Fatal Error: MFC initialization failed\n");
        return 1;
    }

    bool bSilent = false;
    if (argc <= 1) {
        ConsolePrint(L"Use /s option to download from command line\n");
    } else {
        bSilent = ParseOptions(argc, argv);
    }

    int nStatus = bSilent ? RunCommandLineCheck() : RunDialog();

    if (g_pLogFile && !CloseUpdateLog()) {
        ConsolePrint(L"Fatal Error: could not close file\n");
    }
    ResetCommandLineRun();
    return nStatus;
}
