// The runtime seam: what the program entry needs from the process and the
// C runtime (module handle, framework start-up, console, update log) and
// the debug channel for diagnostics.
#pragma once

#include <memory>
#include <string>

// How a log stream stores each "\n" of its text: as CR LF (the update log)
// or as it is (a recording's JSON lines).
enum LOG_LINE_ENDS {
    LOG_LINE_ENDS_CRLF,
    LOG_LINE_ENDS_LF,
};

// An open update log. Held for exclusive use while open.
class CLogStream {
public:
    virtual ~CLogStream() = default;
    // Appends single-byte text, each "\n" as the stream's line ends say.
    // Errors ignored.
    virtual void Write(const std::string& strText) = 0;
    // Pushes what was written since the last Flush to the file in one
    // write, whole or not at all where the host can take a part back.
    // Errors ignored.
    virtual void Flush() = 0;
    // Closes the file; false when closing reported an error. Called once.
    virtual bool Close() = 0;
};

class CRuntime {
public:
    virtual ~CRuntime() = default;
    // False when the executable's module handle is not available.
    virtual bool HaveModuleHandle() = 0;
    // The application framework's process initialisation; false on failure.
    virtual bool InitFramework() = 0;
    // Full path of the running executable (names the application).
    virtual std::wstring ExecutablePath() = 0;
    // Shows text on standard output at once, also without a line end.
    // Single-byte text on Windows, UTF-8 elsewhere. Errors ignored.
    virtual void WriteConsole(const std::wstring& strText) = 0;
    // Shows text on standard error at once, encoded as WriteConsole does.
    // Errors ignored. The core calls it one text at a time (WriteStderr,
    // platform/diagnostics.h), from any thread.
    virtual void WriteError(const std::wstring& strText) = 0;
    // Opens strName for appending (created if absent, content kept) and
    // holds it exclusively, with the log's rules for where an elevated or
    // root run may open it. Null when it cannot be opened or another holder
    // has it open; then *pstrWhy, when given, says why in one line (the
    // system's error text).
    virtual std::unique_ptr<CLogStream> OpenLog(const std::wstring& strName,
                                                std::wstring* pstrWhy = nullptr,
                                                LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF) = 0;
    // Diagnostics: a channel that never reaches stdout, stderr, the dialog
    // or the update log.
    virtual void DebugOutput(const std::wstring& strText) = 0;
    // True where an absolute file name begins with '/' (Linux): an argument
    // that begins with '/' and holds a further '/' is then a path, never an
    // option. Elsewhere '/' begins the options.
    virtual bool AbsolutePathsBeginWithSlash() { return false; }
};
