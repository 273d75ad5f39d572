#include "cli/messages.h"

#include <mutex>

#include "cli/console.h"
#include "platform/diagnostics.h"

namespace {

// The entry's thread writes them; the lock is for a device's thread of
// /all that prints a message too.
std::mutex g_messagesLock;
bool g_bJson = false;
std::vector<std::wstring> g_notices;

void ToStderr(const std::wstring& strText) {
    {
        const std::lock_guard<std::mutex> lock(g_messagesLock);
        std::wstring strNotice = strText;
        if (!strNotice.empty() && strNotice.back() == L'\n') {
            strNotice.pop_back();
        }
        g_notices.push_back(std::move(strNotice));
    }
    WriteStderr(strText);
}

} // namespace

void ResetMessages(bool bJson) {
    const std::lock_guard<std::mutex> lock(g_messagesLock);
    g_bJson = bJson;
    g_notices.clear();
}

bool JsonOutput() {
    const std::lock_guard<std::mutex> lock(g_messagesLock);
    return g_bJson;
}

void PrintMessage(const std::wstring& strText) {
    if (JsonOutput()) {
        ToStderr(strText);
    } else {
        ConsolePrint(strText);
    }
}

void PrintNotice(const std::wstring& strText) {
    ToStderr(strText);
}

std::vector<std::wstring> Notices() {
    const std::lock_guard<std::mutex> lock(g_messagesLock);
    return g_notices;
}
