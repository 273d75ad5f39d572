// Standard output (or standard error) sent to a file for a while, for the
// tests of the Windows build: what the program has shown so far can be read
// at any moment.
#pragma once

#include <cstdio>
#include <string>

class CStdoutCapture {
public:
    // Sends pStream (stdout or stderr), in text mode as a console has it,
    // to strPath (created or emptied). IsActive() says whether that worked.
    explicit CStdoutCapture(const std::wstring& strPath, std::FILE* pStream = stdout);
    // Gives stdout back.
    ~CStdoutCapture();
    CStdoutCapture(const CStdoutCapture&) = delete;
    CStdoutCapture& operator=(const CStdoutCapture&) = delete;

    bool IsActive() const { return m_nSaved >= 0; }

private:
    std::FILE* m_pStream;
    int m_nSaved = -1;
};
