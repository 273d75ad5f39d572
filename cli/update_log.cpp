#include "cli/update_log.h"

#include <cwchar>

#include "cli/messages.h"
#include "cli/text_format.h"
#include "platform/host.h"

std::unique_ptr<CLogStream> g_pLogFile;
wchar_t g_szLogFileName[LOG_FILE_NAME_SIZE];

void ResetUpdateLog() {
    g_pLogFile.reset();
    g_szLogFileName[0] = L'\0';
}

void OpenUpdateLog(const wchar_t* pszName) {
    std::unique_ptr<CLogStream> pNew;
    std::wstring strWhy;
    std::size_t nLength = std::wcslen(pszName);
    if (nLength < LOG_FILE_NAME_SIZE) {
        std::wmemcpy(g_szLogFileName, pszName, nLength + 1);
        pNew = Runtime().OpenLog(g_szLogFileName, &strWhy);
    } else {
        g_szLogFileName[0] = L'\0';
        strWhy = L"name longer than " + std::to_wstring(LOG_FILE_NAME_SIZE - 1) + L" characters";
    }
    // A log replaced by a later /log has received nothing yet; it is closed
    // after the new open so that naming the same file twice still finds it
    // held.
    if (g_pLogFile) {
        g_pLogFile->Close();
    }
    g_pLogFile = std::move(pNew);
    if (!g_pLogFile) {
        PrintMessage(L"Could not open log file " + std::wstring(pszName) + L"\n");
        if (!strWhy.empty()) {
            PrintNotice(strWhy + L"\n");
        }
    }
}

bool CloseUpdateLog() {
    if (!g_pLogFile) {
        return true;
    }
    bool bClosed = g_pLogFile->Close();
    g_pLogFile.reset();
    return bClosed;
}

void WriteLogTimestamp() {
    if (!g_pLogFile) {
        return;
    }
    LOCAL_TIME date = Clock().LocalTime();
    g_pLogFile->Write(NarrowText(FormatTwoDigits(static_cast<unsigned>(date.nMonth)) + L"/" +
                                 FormatTwoDigits(static_cast<unsigned>(date.nDay)) + L"/" +
                                 FormatTwoDigits(static_cast<unsigned>(date.nYear % 100)) + L" "));
    LOCAL_TIME time = Clock().LocalTime();
    g_pLogFile->Write(NarrowText(FormatTwoDigits(static_cast<unsigned>(time.nHour)) + L":" +
                                 FormatTwoDigits(static_cast<unsigned>(time.nMinute)) + L":" +
                                 FormatTwoDigits(static_cast<unsigned>(time.nSecond)) + L" : "));
}

void LogEvent(const std::wstring& strMessage) {
    WriteLogTimestamp();
    if (g_pLogFile) {
        g_pLogFile->Write(NarrowText(strMessage));
        g_pLogFile->Flush();
    }
}

void ConsolePrint(const std::wstring& strText) {
    Runtime().WriteConsole(strText);
}
