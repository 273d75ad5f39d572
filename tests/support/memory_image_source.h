// Built-in images held in memory: resource nId of type "BIN" is the bytes
// given for it; any other ID or type is not there.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/image_source.h"

class CMemoryImageSource : public CImageSource {
public:
    // Resource nId is image from now on (an empty image is a resource of no
    // bytes, still found).
    void Set(std::uint16_t nId, std::vector<std::uint8_t> image);
    // The bytes of resource nId; empty when it is not there.
    const std::vector<std::uint8_t>& Image(std::uint16_t nId) const;

    bool FindResource(std::uint16_t nId, const wchar_t* pszType, const std::uint8_t** ppData,
                      std::uint32_t* pnSize) override;

private:
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_images;
};
