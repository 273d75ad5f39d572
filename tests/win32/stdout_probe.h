// Standard output sent to a file for a while, for the tests of the Windows
// build: what the program has shown so far can be read at any moment.
#pragma once

#include <string>

class CStdoutCapture {
public:
    // Sends stdout, in text mode as a console has it, to strPath (created
    // or emptied). IsActive() says whether that worked.
    explicit CStdoutCapture(const std::wstring& strPath);
    // Gives stdout back.
    ~CStdoutCapture();
    CStdoutCapture(const CStdoutCapture&) = delete;
    CStdoutCapture& operator=(const CStdoutCapture&) = delete;

    bool IsActive() const { return m_nSaved >= 0; }

private:
    int m_nSaved = -1;
};
