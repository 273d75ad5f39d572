// The built-in images on Windows: resources of the executable itself.
#pragma once

#include "platform/image_source.h"

class CWin32ImageSource : public CImageSource {
public:
    bool FindResource(std::uint16_t nId, const wchar_t* pszType, const std::uint8_t** ppData,
                      std::uint32_t* pnSize) override;
};
