// Diagnostics of failed discovery steps: to the debug channel only.
#include <cwctype>
#include <string>

#include "device/chid.h"
#include "platform/host.h"

void ReportLastError(const wchar_t* pszPrefix) {
    CRuntime* pRuntime = HostServices().pRuntime;
    if (pRuntime == nullptr) {
        return;
    }
    std::wstring strText = pszPrefix != nullptr ? pszPrefix : L"";
    if (CHidHost* pHid = HostServices().pHid) {
        strText += pHid->LastErrorText();
    }
    // System texts end in a line break.
    std::size_t nEnd = strText.size();
    while (nEnd > 0 && std::iswspace(static_cast<std::wint_t>(strText[nEnd - 1]))) {
        --nEnd;
    }
    strText.resize(nEnd);
    pRuntime->DebugOutput(strText);
}
