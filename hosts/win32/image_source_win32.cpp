#include "hosts/win32/image_source_win32.h"

#include "hosts/win32/win32.h"

bool CWin32ImageSource::FindResource(std::uint16_t nId, const wchar_t* pszType,
                                     const std::uint8_t** ppData, std::uint32_t* pnSize) {
    // No module handle: the executable that started the process.
    HRSRC hInfo = ::FindResourceW(nullptr, MAKEINTRESOURCEW(nId), pszType);
    if (hInfo == nullptr) {
        return false;
    }
    HGLOBAL hResource = ::LoadResource(nullptr, hInfo);
    if (hResource == nullptr) {
        return false;
    }
    const void* pData = ::LockResource(hResource);
    if (pData == nullptr) {
        return false;
    }
    *ppData = static_cast<const std::uint8_t*>(pData);
    *pnSize = ::SizeofResource(nullptr, hInfo);
    return true;
}
