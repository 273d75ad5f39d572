#include "tests/umockdev/report_descriptors.h"

namespace {

constexpr std::size_t DEVICE_DESCRIPTOR_SIZE = 18;
constexpr std::uint8_t CONFIGURATION_TYPE = 0x02;
constexpr std::uint8_t HID_TYPE = 0x21;
constexpr std::uint8_t REPORT_TYPE = 0x22;

std::size_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t nOffset) {
    return static_cast<std::size_t>(bytes[nOffset] | (bytes[nOffset + 1] << 8));
}

} // namespace

std::vector<std::uint8_t> ImageReportDescriptor(const std::vector<std::uint8_t>& image) {
    if (image.size() < DEVICE_DESCRIPTOR_SIZE + 9) {
        return {};
    }
    const std::size_t nConfigEnd = image.size() - DEVICE_DESCRIPTOR_SIZE;
    // The configuration whose total length reaches the device descriptor.
    for (std::size_t nConfig = nConfigEnd - 9;; --nConfig) {
        if (image[nConfig] == 9 && image[nConfig + 1] == CONFIGURATION_TYPE &&
            nConfig + Le16(image, nConfig + 2) == nConfigEnd) {
            for (std::size_t i = nConfig; i + 9 <= nConfigEnd && image[i] != 0; i += image[i]) {
                if (image[i + 1] == HID_TYPE && image[i] >= 9 && image[i + 6] == REPORT_TYPE) {
                    const std::size_t nLength = Le16(image, i + 7);
                    if (nLength == 0 || nLength > nConfig) {
                        return {};
                    }
                    return std::vector<std::uint8_t>(image.begin() + (nConfig - nLength),
                                                     image.begin() + nConfig);
                }
            }
            return {};
        }
        if (nConfig == 0) {
            return {};
        }
    }
}

std::vector<std::uint8_t> KeyboardReportDescriptor() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
            0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
            0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
            0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
            0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

std::vector<std::uint8_t> VendorReportDescriptor() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
            0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
}
