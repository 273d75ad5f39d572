// Diagnostics: what the program did and why, for a bug report. With the
// verbose flag (/verbose) each goes to stderr as a line of its own, after
// the milliseconds since the flag was set and the thread's label; without
// it, nowhere (the failed steps that the debug channel is told of are told
// there as ever, by their callers). A diagnostic line never counts as one
// of the run's messages (nor as a JSON notice).
#pragma once

#include <cstdint>
#include <string>

// Sets the verbose flag and the time its lines count from (the clock's now).
void SetVerboseDiagnostics(bool bVerbose);
bool VerboseDiagnostics();
// The milliseconds since the start SetVerboseDiagnostics set, by the
// clock's now: the time of a /verbose line and of a recording's.
std::uint64_t DiagnosticsMs();
// One diagnostic, without its line end; trailing blanks and line ends are
// dropped and inner line ends joined with a blank.
void Diagnose(const std::wstring& strText);
// Writes text on stderr (CRuntime::WriteError), one text at a time in the
// process: the threads of /all write their lines at once, and a runtime
// need not take two texts at a time.
void WriteStderr(const std::wstring& strText);
// Trailing blanks and line ends dropped: system texts end in a line break.
std::wstring TrimmedText(const std::wstring& strText);
// "0x0204": a number as the diagnostics show IDs, versions and codes.
std::wstring DiagnosticHex(unsigned nValue, int nDigits = 4);
// Letters, digits and punctuation of a host's name (ASCII) as wide text.
std::wstring DiagnosticText(const std::string& strText);

// Names the calling thread's device in its diagnostics ("[SIM0002] ")
// while it lives: a thread of /all says whose lines they are.
class CDiagnosticsLabel {
public:
    explicit CDiagnosticsLabel(const std::wstring& strLabel);
    ~CDiagnosticsLabel();
    CDiagnosticsLabel(const CDiagnosticsLabel&) = delete;
    CDiagnosticsLabel& operator=(const CDiagnosticsLabel&) = delete;

private:
    const std::wstring m_strLabel;
    const std::wstring* const m_pBefore;
};
