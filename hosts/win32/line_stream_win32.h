// A recording's file on Windows: lines as they are (LF), each flushed text
// in one WriteFile at the file's end, opened as the update log is.
#pragma once

#include <memory>
#include <string>

#include "hosts/win32/win32.h"
#include "platform/runtime.h"

class CWin32LineStream : public CLogStream {
public:
    // Opened with OpenHeldFile (log_stream_win32.h): created if absent,
    // appended to, shared with no one, and under bElevated never a planted
    // link. Null when it cannot be had; then *pstrWhy, when given, says why.
    static std::unique_ptr<CLogStream> Open(const std::wstring& strName, std::wstring* pstrWhy,
                                            bool bElevated);
    explicit CWin32LineStream(HANDLE hFile)
        : m_hFile(hFile), m_bDisk(::GetFileType(hFile) == FILE_TYPE_DISK) {}
    ~CWin32LineStream() override;
    CWin32LineStream(const CWin32LineStream&) = delete;
    CWin32LineStream& operator=(const CWin32LineStream&) = delete;

    // Text is held until Flush or Close.
    void Write(const std::string& strText) override;
    // Writes the text held in one call, whole or not at all: a write that
    // comes up short is cut off the file again. Close reports a failure.
    void Flush() override;
    bool Close() override;

private:
    // Writes the pending bytes; false on an error.
    bool WritePending();

    HANDLE m_hFile;
    // A file on a disk has an end to write at and to cut back to; a pipe or
    // a device has neither, and takes each text where it stands.
    const bool m_bDisk;
    std::string m_strPending;
    bool m_bError = false;
    // Part of a text stayed (the cut failed): nothing more is written, so
    // that no line continues it.
    bool m_bBroken = false;
};
