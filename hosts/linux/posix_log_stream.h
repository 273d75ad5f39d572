// The update log on Linux: a file descriptor opened for appending and held
// with an exclusive flock while open.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime.h"

class CPosixLogStream : public CLogStream {
public:
    // Opens (creating with 0666 less the umask) and locks strPath, without
    // blocking: a FIFO without a reader does not open. Null when it cannot be
    // opened or another open file description holds the lock; the lock is
    // advisory, so it keeps out other updaters and flock users. Then
    // *pstrWhy, when given, is the system's error text, or "held by another
    // process". Each "\n" is stored as nLineEnds says.
    static std::unique_ptr<CLogStream> Open(const std::string& strPath,
                                            std::string* pstrWhy = nullptr,
                                            LOG_LINE_ENDS nLineEnds = LOG_LINE_ENDS_CRLF);
    ~CPosixLogStream() override;

    // Text is held until Flush (the end of an entry) or Close.
    void Write(const std::string& strText) override;
    // Writes the text held in one call, whole or not at all: a write that
    // comes up short is cut off the file again, and one that would block (a
    // pipe that is not read) is dropped. Close reports either.
    void Flush() override;
    bool Close() override;

private:
    CPosixLogStream(int nFd, bool bRegularFile, LOG_LINE_ENDS nLineEnds);
    // Writes the pending bytes; false on an error.
    bool WritePending();

    int m_nFd;
    // Only a regular file can be cut back to where an entry began.
    bool m_bRegularFile;
    LOG_LINE_ENDS m_nLineEnds;
    std::string m_strPending;
    bool m_bError = false;
    // Part of an entry stayed (in a pipe, or the cut failed): nothing more is
    // written, so that no entry continues it.
    bool m_bBroken = false;
};
