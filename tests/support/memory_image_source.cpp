#include "tests/support/memory_image_source.h"

#include <cwchar>
#include <utility>

void CMemoryImageSource::Set(std::uint16_t nId, std::vector<std::uint8_t> image) {
    m_images[nId] = std::move(image);
}

const std::vector<std::uint8_t>& CMemoryImageSource::Image(std::uint16_t nId) const {
    static const std::vector<std::uint8_t> none;
    const auto it = m_images.find(nId);
    return it == m_images.end() ? none : it->second;
}

bool CMemoryImageSource::FindResource(std::uint16_t nId, const wchar_t* pszType,
                                      const std::uint8_t** ppData, std::uint32_t* pnSize) {
    const auto it = m_images.find(nId);
    if (it == m_images.end() || std::wcscmp(pszType, L"BIN") != 0) {
        return false;
    }
    // A resource of no bytes still has an address, as a real one would.
    static const std::uint8_t byNothing = 0;
    *ppData = it->second.empty() ? &byNothing : it->second.data();
    *pnSize = static_cast<std::uint32_t>(it->second.size());
    return true;
}
