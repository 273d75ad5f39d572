#include "firmware/firmware_image.h"

#include <cstring>
#include <new>

#include "firmware/orvik_defs.h"
#include "platform/host.h"

namespace {

// The resource that holds the image of a device type; 0 for none.
std::uint16_t ImageResourceId(int nType) {
    switch (nType) {
    case DEVICE_TYPE_B:
        return IDR_FIRMWARE_B;
    case DEVICE_TYPE_A:
        return IDR_FIRMWARE_A;
    default:
        return 0;
    }
}

} // namespace

FIRMWARE_COPY LoadFirmwareImage(int nType) {
    FIRMWARE_COPY copy;
    const std::uint16_t nId = ImageResourceId(nType);
    CImageSource* pImages = HostServices().pImages;
    if (nId == 0 || pImages == nullptr) {
        return copy;
    }
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    if (!pImages->FindResource(nId, L"BIN", &pData, &nSize) || pData == nullptr || nSize == 0) {
        return copy;
    }
    // A failed allocation yields no copy, which the caller treats as no image.
    std::unique_ptr<std::uint8_t[]> pBytes(new (std::nothrow) std::uint8_t[nSize]);
    if (!pBytes) {
        return copy;
    }
    std::memcpy(pBytes.get(), pData, nSize);
    copy.pBytes = std::move(pBytes);
    copy.nSize = nSize;
    return copy;
}
