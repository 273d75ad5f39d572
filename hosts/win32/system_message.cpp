#include "hosts/win32/system_message.h"

std::wstring SystemMessageText(DWORD nError) {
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
    return strText;
}

std::wstring SystemMessageLine(DWORD nError) {
    std::wstring strText = SystemMessageText(nError);
    return strText.substr(0, strText.find_first_of(L"\r\n"));
}
