#include "firmware/generator/image_builder.h"

#include "firmware/orvik_defs.h"

namespace {

void PutLe16(std::vector<std::uint8_t>& bytes, std::uint16_t nValue) {
    bytes.push_back(static_cast<std::uint8_t>(nValue & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
}

void PutLe32(std::vector<std::uint8_t>& bytes, std::uint32_t nValue) {
    PutLe16(bytes, static_cast<std::uint16_t>(nValue & 0xFFFF));
    PutLe16(bytes, static_cast<std::uint16_t>(nValue >> 16));
}

// USB string descriptor: length, type 3, UTF-16LE text.
void PutStringDescriptor(std::vector<std::uint8_t>& bytes, const std::string& strText) {
    bytes.push_back(static_cast<std::uint8_t>(2 + 2 * strText.size()));
    bytes.push_back(0x03);
    for (char c : strText) {
        PutLe16(bytes, static_cast<std::uint8_t>(c));
    }
}

// The update interface: one top-level collection, Generic Desktop usage 0,
// one feature report of 39 bytes without a report ID.
const std::uint8_t g_byReportDescriptor[] = {
    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x00,       // Usage (0)
    0xA1, 0x01,       // Collection (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x27,       //   Report Count (39)
    0x09, 0x00,       //   Usage (0)
    0xB1, 0x02,       //   Feature (Data, Variable, Absolute)
    0xC0,             // End Collection
};

// Configuration 1: one HID interface with one interrupt IN endpoint.
void PutConfiguration(std::vector<std::uint8_t>& bytes) {
    const std::uint16_t nTotal = 9 + 9 + 9 + 7;
    // Configuration descriptor.
    bytes.insert(bytes.end(), {0x09, 0x02});
    PutLe16(bytes, nTotal);
    bytes.insert(bytes.end(), {0x01,   // bNumInterfaces
                               0x01,   // bConfigurationValue
                               0x00,   // iConfiguration
                               0x80,   // bmAttributes: bus powered
                               0x32}); // bMaxPower: 100 mA
    // Interface descriptor: HID, no boot protocol.
    bytes.insert(bytes.end(), {0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00});
    // HID descriptor: HID 1.11, one report descriptor.
    bytes.insert(bytes.end(), {0x09, 0x21});
    PutLe16(bytes, 0x0111);
    bytes.insert(bytes.end(), {0x00, 0x01, 0x22});
    PutLe16(bytes, sizeof g_byReportDescriptor);
    // Endpoint descriptor: EP1 IN, interrupt, 8 bytes, every 10 ms.
    bytes.insert(bytes.end(), {0x07, 0x05, 0x81, 0x03});
    PutLe16(bytes, 8);
    bytes.push_back(10);
}

// The device descriptor, which must be the image's last 18 bytes: the
// device presents it after its restart, and its last byte (one
// configuration) marks the end of the image.
void PutDeviceDescriptor(std::vector<std::uint8_t>& bytes, std::uint16_t nProductId) {
    bytes.insert(bytes.end(), {18, 0x01});
    PutLe16(bytes, 0x0100);                  // bcdUSB
    bytes.insert(bytes.end(), {0, 0, 0, 8}); // class, subclass, protocol, bMaxPacketSize0
    PutLe16(bytes, DEVICE_VENDOR_ID);        // idVendor
    PutLe16(bytes, nProductId);              // idProduct
    PutLe16(bytes, FW_VERSION_CURRENT);      // bcdDevice
    bytes.insert(bytes.end(), {1, 2, 0, 1}); // iManufacturer, iProduct, iSerialNumber, configs
}

std::vector<std::uint8_t> BuildDescriptorArea(const IMAGE_VARIANT& variant) {
    std::vector<std::uint8_t> bytes;
    bytes.insert(bytes.end(), {0x04, 0x03, 0x09, 0x04}); // string 0: English (United States)
    PutStringDescriptor(bytes, IMAGE_MANUFACTURER);
    PutStringDescriptor(bytes, variant.strProductName);
    bytes.insert(bytes.end(), std::begin(g_byReportDescriptor), std::end(g_byReportDescriptor));
    PutConfiguration(bytes);
    PutDeviceDescriptor(bytes, variant.nProductId);
    return bytes;
}

} // namespace

std::vector<std::uint8_t> BuildFirmwareImage(const IMAGE_VARIANT& variant) {
    std::vector<std::uint8_t> image;
    image.reserve(IMAGE_SIZE);

    // Vector table: the initial stack pointer, then handlers in the code
    // area (odd addresses: Thumb code).
    PutLe32(image, IMAGE_STACK_TOP);
    for (std::uint32_t k = 1; k < IMAGE_VECTOR_COUNT; ++k) {
        PutLe32(image, (IMAGE_LOAD_ADDRESS + IMAGE_CODE_OFFSET + 0x20 * (k - 1)) | 1);
    }

    // Code area: a fixed xorshift32 stream, the same for both variants.
    const std::vector<std::uint8_t> descriptors = BuildDescriptorArea(variant);
    const std::size_t nCodeSize = IMAGE_SIZE - image.size() - descriptors.size();
    std::uint32_t nState = IMAGE_PATTERN_SEED;
    for (std::size_t i = 0; i < nCodeSize; ++i) {
        nState ^= nState << 13;
        nState ^= nState >> 17;
        nState ^= nState << 5;
        image.push_back(static_cast<std::uint8_t>(nState >> 24));
    }

    image.insert(image.end(), descriptors.begin(), descriptors.end());
    return image;
}

IMAGE_VARIANT ImageVariantA() {
    return {PRODUCT_ID_A, "Orvik2-A"};
}

IMAGE_VARIANT ImageVariantB() {
    return {PRODUCT_ID_B, "Orvik2-B"};
}
