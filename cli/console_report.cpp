#include "cli/console_report.h"

#include "cli/update_log.h"

void CConsoleRunReport::OnDownloadStarting() {
    ConsolePrint(L"Download starting ");
}

void CConsoleRunReport::OnTenthSent() {
    ConsolePrint(L".");
}

void CConsoleRunReport::OnResetting() {
    ConsolePrint(L"Device resetting... \n");
    ConsolePrint(L"Do NOT disconnect device until download complete!\n");
}

void CConsoleRunReport::OnVerdict(const RUN_VERDICT& verdict) {
    if (verdict.bConsoleFirst) {
        ConsolePrint(verdict.strConsole);
        LogEvent(verdict.strLog);
    } else {
        LogEvent(verdict.strLog);
        ConsolePrint(verdict.strConsole);
    }
}
