// The update log on Linux: a file descriptor opened for appending and held
// with an exclusive flock while open.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime.h"

class CPosixLogStream : public CLogStream {
public:
    // Opens (creating with 0666 less the umask) and locks strPath. Null when
    // it cannot be opened or another open file description holds the lock;
    // the lock is advisory, so it keeps out other updaters and flock users.
    static std::unique_ptr<CLogStream> Open(const std::string& strPath);
    ~CPosixLogStream() override;

    void Write(const std::string& strText) override;
    void Flush() override;
    bool Close() override;

private:
    explicit CPosixLogStream(int nFd);
    // Writes the pending bytes; false on an error.
    bool WritePending();

    int m_nFd;
    std::string m_strPending;
    bool m_bError = false;
};
