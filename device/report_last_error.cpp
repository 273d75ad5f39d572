// Diagnostics of failed steps: the debug channel, and /verbose's lines.
#include <string>

#include "device/chid.h"
#include "platform/diagnostics.h"
#include "platform/host.h"

void ReportLastError(const wchar_t* pszPrefix, const std::wstring& strWhere) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (pRuntime == nullptr) {
        return;
    }
    std::wstring strText = pszPrefix != nullptr ? pszPrefix : L"";
    if (CHidHost* pHid = HostServices().pHid) {
        strText += pHid->LastErrorText();
    }
    pRuntime->DebugOutput(TrimmedText(strText));
    Diagnose(strWhere + strText);
}
