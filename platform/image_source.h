// The built-in image seam: resource lookup by integer ID and string type.
// On Windows the executable's own resources; elsewhere a table compiled in
// from the same files.
#pragma once

#include <cstdint>

class CImageSource {
public:
    virtual ~CImageSource() = default;
    // Finds the resource nId of type pszType (e.g. L"BIN"). True with a
    // read-only pointer to its bytes, valid for the life of the process, and
    // its size; false when there is no such resource.
    virtual bool FindResource(std::uint16_t nId, const wchar_t* pszType,
                              const std::uint8_t** ppData, std::uint32_t* pnSize) = 0;
};
