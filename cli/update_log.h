// The update log of the command-line front end.
// Each entry is "MM/DD/YY HH:MM:SS : " followed by the message. The log
// guards itself: its calls may come from any thread, and each entry is
// written whole.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime.h"

inline constexpr int LOG_FILE_NAME_SIZE = 250;

// The open update log; null when none is open. Guarded by the log's lock:
// while a run goes on, only the calls below touch it.
extern std::unique_ptr<CLogStream> g_pLogFile;
// The name given after the last /log, zero-terminated.
extern wchar_t g_szLogFileName[LOG_FILE_NAME_SIZE];

// Drops any log an earlier run left open (the stream closes as it goes).
void ResetUpdateLog();
// Opens pszName as the update log in place of any log open now. Prints
// "Could not open log file %s\n" (a message, messages.h), says why on
// stderr, and leaves no log open when the name does not fit
// g_szLogFileName or the file cannot be had.
void OpenUpdateLog(const wchar_t* pszName);
// Closes the open log, if any; false when closing reported an error.
bool CloseUpdateLog();

// Writes the date and time prefix of an entry; nothing without a log.
void WriteLogTimestamp();
// One entry: the time stamp and the message, flushed once complete, so
// that a run that is killed keeps the entries it wrote.
void LogEvent(const std::wstring& strMessage);
