#include "firmware/builtin_images.h"

#include <new>

namespace {

// Resource type names match without regard to the case of ASCII letters,
// as executable resources do.
bool SameTypeName(const wchar_t* pszA, const wchar_t* pszB) {
    for (;; ++pszA, ++pszB) {
        wchar_t a = *pszA;
        wchar_t b = *pszB;
        if (a >= L'a' && a <= L'z') {
            a = static_cast<wchar_t>(a - L'a' + L'A');
        }
        if (b >= L'a' && b <= L'z') {
            b = static_cast<wchar_t>(b - L'a' + L'A');
        }
        if (a != b) {
            return false;
        }
        if (a == 0) {
            return true;
        }
    }
}

} // namespace

CTableImageSource::CTableImageSource(const BUILTIN_IMAGE* pTable, std::size_t nCount)
    : m_pTable(pTable), m_nCount(nCount) {}

bool CTableImageSource::FindResource(std::uint16_t nId, const wchar_t* pszType,
                                     const std::uint8_t** ppData, std::uint32_t* pnSize) {
    if (pszType == nullptr || ppData == nullptr || pnSize == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < m_nCount; ++i) {
        const BUILTIN_IMAGE& entry = m_pTable[i];
        if (entry.nId == nId && entry.pszType != nullptr && SameTypeName(entry.pszType, pszType)) {
            *ppData = entry.pData;
            *pnSize = entry.nSize;
            return true;
        }
    }
    return false;
}

std::unique_ptr<CImageSource> CreateBuiltinImageSource() {
    return std::unique_ptr<CImageSource>(new (std::nothrow)
                                             CTableImageSource(g_builtinImages, g_nBuiltinImages));
}
