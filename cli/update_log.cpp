#include "cli/update_log.h"

#include <cwchar>
#include <mutex>

#include "cli/messages.h"
#include "cli/text_format.h"
#include "platform/host.h"

std::unique_ptr<CLogStream> g_pLogFile;
wchar_t g_szLogFileName[LOG_FILE_NAME_SIZE];

namespace {

// Guards g_pLogFile and g_szLogFileName: the entry's thread opens and
// closes the log, and the runs of /all write their entries from threads of
// their own. An entry is written whole under it.
std::mutex g_logLock;

void WriteTimestamp(CLogStream& log) {
    LOCAL_TIME date = Clock().LocalTime();
    log.Write(NarrowText(FormatTwoDigits(static_cast<unsigned>(date.nMonth)) + L"/" +
                         FormatTwoDigits(static_cast<unsigned>(date.nDay)) + L"/" +
                         FormatTwoDigits(static_cast<unsigned>(date.nYear % 100)) + L" "));
    LOCAL_TIME time = Clock().LocalTime();
    log.Write(NarrowText(FormatTwoDigits(static_cast<unsigned>(time.nHour)) + L":" +
                         FormatTwoDigits(static_cast<unsigned>(time.nMinute)) + L":" +
                         FormatTwoDigits(static_cast<unsigned>(time.nSecond)) + L" : "));
}

} // namespace

void ResetUpdateLog() {
    const std::lock_guard<std::mutex> lock(g_logLock);
    g_pLogFile.reset();
    g_szLogFileName[0] = L'\0';
}

void OpenUpdateLog(const wchar_t* pszName) {
    bool bOpen = false;
    std::wstring strWhy;
    {
        const std::lock_guard<std::mutex> lock(g_logLock);
        std::unique_ptr<CLogStream> pNew;
        std::size_t nLength = std::wcslen(pszName);
        if (nLength < LOG_FILE_NAME_SIZE) {
            std::wmemcpy(g_szLogFileName, pszName, nLength + 1);
            pNew = Runtime().OpenLog(g_szLogFileName, &strWhy);
        } else {
            g_szLogFileName[0] = L'\0';
            strWhy =
                L"name longer than " + std::to_wstring(LOG_FILE_NAME_SIZE - 1) + L" characters";
        }
        // A log replaced by a later /log has received nothing yet; it is
        // closed after the new open so that naming the same file twice still
        // finds it held.
        if (g_pLogFile) {
            g_pLogFile->Close();
        }
        g_pLogFile = std::move(pNew);
        bOpen = g_pLogFile != nullptr;
    }
    // Told once the log's lock is free: the messages take locks of their own.
    if (!bOpen) {
        PrintMessage(L"Could not open log file " + std::wstring(pszName) + L"\n");
        if (!strWhy.empty()) {
            PrintNotice(strWhy + L"\n");
        }
    }
}

bool CloseUpdateLog() {
    const std::lock_guard<std::mutex> lock(g_logLock);
    if (!g_pLogFile) {
        return true;
    }
    bool bClosed = g_pLogFile->Close();
    g_pLogFile.reset();
    return bClosed;
}

void WriteLogTimestamp() {
    const std::lock_guard<std::mutex> lock(g_logLock);
    if (g_pLogFile) {
        WriteTimestamp(*g_pLogFile);
    }
}

void LogEvent(const std::wstring& strMessage) {
    const std::lock_guard<std::mutex> lock(g_logLock);
    if (g_pLogFile) {
        WriteTimestamp(*g_pLogFile);
        g_pLogFile->Write(NarrowText(strMessage));
        g_pLogFile->Flush();
    }
}
