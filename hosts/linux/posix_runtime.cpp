#include "hosts/linux/posix_runtime.h"

#include <cstdio>
#include <vector>

#include <unistd.h>

#include "hosts/linux/posix_log_stream.h"
#include "platform/utf8_text.h"

std::string ProgramFilePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        // The path may have been cut: try again with more room.
        if (buffer.size() >= 65536) {
            return std::string();
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring CPosixRuntime::ExecutablePath() {
    return WideFromUtf8(ProgramFilePath());
}

namespace {

void WriteUtf8(const std::wstring& strText, std::FILE* pStream) {
    const std::string strUtf8 = Utf8FromWide(strText);
    std::fwrite(strUtf8.data(), 1, strUtf8.size(), pStream);
    std::fflush(pStream);
}

} // namespace

void CPosixRuntime::WriteConsole(const std::wstring& strText) {
    WriteUtf8(strText, stdout);
}

void CPosixRuntime::WriteError(const std::wstring& strText) {
    WriteUtf8(strText, stderr);
}

std::unique_ptr<CLogStream> CPosixRuntime::OpenLog(const std::wstring& strName,
                                                   std::wstring* pstrWhy, LOG_LINE_ENDS nLineEnds) {
    std::string strWhy;
    std::unique_ptr<CLogStream> pLog =
        CPosixLogStream::Open(Utf8FromWide(strName), &strWhy, nLineEnds);
    if (!pLog && pstrWhy != nullptr) {
        *pstrWhy = WideFromUtf8(strWhy);
    }
    return pLog;
}
