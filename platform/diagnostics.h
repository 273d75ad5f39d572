// Diagnostics: what the program did and why, for a bug report. Every text
// goes to the debug channel (CRuntime::DebugOutput); with the verbose flag
// (/verbose) each also goes to stderr as a line of its own, after the
// milliseconds since the flag was set and the thread's label. A diagnostic
// line never counts as one of the run's messages (nor as a JSON notice).
#pragma once

#include <string>

// Sets the verbose flag and the time its lines count from (the clock's now).
void SetVerboseDiagnostics(bool bVerbose);
bool VerboseDiagnostics();
// One diagnostic, without its line end.
void Diagnose(const std::wstring& strText);

// Names the calling thread's device in its diagnostics ("[SIM0002] ")
// while it lives: a thread of /all says whose lines they are.
class CDiagnosticsLabel {
public:
    explicit CDiagnosticsLabel(const std::wstring& strLabel);
    ~CDiagnosticsLabel();
    CDiagnosticsLabel(const CDiagnosticsLabel&) = delete;
    CDiagnosticsLabel& operator=(const CDiagnosticsLabel&) = delete;

private:
    std::wstring m_strBefore;
};
