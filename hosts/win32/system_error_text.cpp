#include "hosts/win32/system_error_text.h"

std::wstring SystemErrorText(DWORD nError) {
    wchar_t* pszText = nullptr;
    const DWORD nLength = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, nError, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
    std::wstring strText;
    if (nLength != 0 && pszText != nullptr) {
        strText.assign(pszText, nLength);
    }
    if (pszText != nullptr) {
        ::LocalFree(pszText);
    }
    const std::size_t nEnd = strText.find_first_of(L"\r\n");
    if (nEnd != std::wstring::npos) {
        strText.resize(nEnd);
    }
    return strText;
}
