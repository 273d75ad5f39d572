#include "cli/entry.h"

#include <new>

#include "cli/console.h"
#include "cli/device_list.h"
#include "cli/fleet_run.h"
#include "cli/interruption.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/record_file.h"
#include "cli/silent_run.h"
#include "cli/update_log.h"
#include "cli/usage_text.h"
#include "gui/app.h"
#include "gui/gui.h"
#include "platform/diagnostics.h"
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

// The run the options ask for, once the logs are open.
int RunSelected(const COMMAND_LINE& commandLine) {
    const std::wstring* pstrDevice = commandLine.bDevice ? &commandLine.strDevice : nullptr;
    if (commandLine.bList) {
        return RunDeviceList(commandLine.bJson);
    }
    if (commandLine.bSilent && commandLine.bAll) {
        return RunFleetUpdate(commandLine.bJson, pstrDevice);
    }
    if (commandLine.bSilent) {
        return RunCommandLineCheck(pstrDevice, commandLine.bJson);
    }
    return RunDialog();
}

} // namespace

int ProgramEntry(int argc, const wchar_t* const* argv) {
    ResetUpdateLog();
    ResetRecording();
    ResetCommandLineRun();
    ResetMessages(false);

    if (!Runtime().HaveModuleHandle()) {
        ConsolePrint(L"Fatal Error: GetModuleHandle failed\n");
        return 1;
    }
    if (!theApp.InitInstance()) {
        ConsolePrint(L"Fatal Error: MFC initialization failed\n");
        return 1;
    }

    int nStatus = 0;
    if (argc <= 1) {
        ConsolePrint(L"Use /s option to download from command line\n");
        nStatus = RunDialog();
    } else {
        const COMMAND_LINE commandLine =
            ReadCommandLine(argc, argv, Runtime().AbsolutePathsBeginWithSlash());
        // The texts about the program win over everything else: no log is
        // opened and no device is looked at.
        if (commandLine.bHelp) {
            ConsolePrint(UsageText());
            return 0;
        }
        if (commandLine.bVersion) {
            ConsolePrint(VersionText());
            return 0;
        }
        // Under /json stdout is for the JSON lines alone, from the first
        // message on.
        ResetMessages(commandLine.bJson);
        SetVerboseDiagnostics(commandLine.bVerbose);
        // From the log's opening to its close: a stop lets the run end
        // itself, its entries whole.
        SetCommandLineRunActive(commandLine.bList || commandLine.bSilent);
        TakeOptionSteps(commandLine);
        nStatus = RunSelected(commandLine);
        // Its times count from the start that /verbose's do.
        CloseRecording(nStatus);
        SetVerboseDiagnostics(false);
    }

    if (!CloseUpdateLog()) {
        PrintMessage(L"Fatal Error: could not close file\n");
    }
    SetCommandLineRunActive(false);
    ResetCommandLineRun();
    return nStatus;
}
