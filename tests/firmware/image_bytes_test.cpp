// What the rest of the system relies on in the two image files: the device
// descriptor at the end, the update interface's report descriptor, the
// strings, and that the variants differ only where they name themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/orvik_defs.h"
#include "image_file.h"

namespace {

struct IMAGE_CASE {
    const char* pszFile;
    std::uint16_t nProductId;
    const char* pszProduct;
};

const IMAGE_CASE g_images[] = {
    {"orvik2-b.bin", PRODUCT_ID_B, "Orvik2-B"},
    {"orvik2-a.bin", PRODUCT_ID_A, "Orvik2-A"},
};

void PrintTo(const IMAGE_CASE& image, std::ostream* pStream) {
    *pStream << image.pszFile;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& bytes, std::size_t nOffset) {
    return static_cast<std::uint16_t>(bytes[nOffset] | (bytes[nOffset + 1] << 8));
}

std::vector<std::uint8_t> StringDescriptor(const std::string& strText) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * strText.size()), 0x03};
    for (char c : strText) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

// Offset of the first occurrence of needle, or npos.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& needle) {
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    return it == bytes.end() ? std::string::npos : static_cast<std::size_t>(it - bytes.begin());
}

// What a walk over a HID report descriptor found.
struct REPORT_SUMMARY {
    bool bWellFormed = false;
    std::size_t nLength = 0; // bytes up to and including the last End Collection
    int nTopLevelCollections = 0;
    std::uint32_t nUsagePage = 0xFFFF; // of the first top-level collection
    std::uint32_t nUsage = 0xFFFF;
    int nFeatureItems = 0;
    int nInputOrOutputItems = 0;
    std::uint32_t nFeatureFields = 0; // report count of the feature item
    std::uint32_t nFeatureFieldBits = 0;
    std::int32_t nLogicalMin = -1;
    std::int32_t nLogicalMax = -1;
    bool bReportId = false;
};

// Walks short items from nStart until the top-level collections close.
REPORT_SUMMARY WalkReportDescriptor(const std::vector<std::uint8_t>& bytes, std::size_t nStart) {
    REPORT_SUMMARY summary;
    std::uint32_t nPage = 0, nSize = 0, nCount = 0, nLocalUsage = 0;
    std::int32_t nMin = 0, nMax = 0;
    int nDepth = 0;
    std::size_t i = nStart;
    while (i < bytes.size()) {
        const std::uint8_t prefix = bytes[i];
        const std::size_t nData = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (prefix == 0xFE || i + 1 + nData > bytes.size()) {
            return summary;
        }
        std::uint32_t nValue = 0;
        for (std::size_t k = 0; k < nData; ++k) {
            nValue |= static_cast<std::uint32_t>(bytes[i + 1 + k]) << (8 * k);
        }
        i += 1 + nData;
        switch (prefix & 0xFC) {
        case 0x04:
            nPage = nValue;
            break;
        case 0x08:
            nLocalUsage = nValue;
            break;
        case 0x14:
            nMin = static_cast<std::int32_t>(nValue);
            break;
        case 0x24:
            nMax = static_cast<std::int32_t>(nValue);
            break;
        case 0x74:
            nSize = nValue;
            break;
        case 0x84:
            summary.bReportId = true;
            break;
        case 0x94:
            nCount = nValue;
            break;
        case 0xA0:
            if (nDepth++ == 0 && summary.nTopLevelCollections++ == 0) {
                summary.nUsagePage = nPage;
                summary.nUsage = nLocalUsage;
            }
            break;
        case 0xC0:
            if (--nDepth == 0) {
                summary.nLength = i - nStart;
                summary.bWellFormed = true;
                // Another top-level collection would begin right here.
                if (i >= bytes.size() || (bytes[i] & 0xFC) != 0xA0) {
                    return summary;
                }
            }
            break;
        case 0xB0:
            ++summary.nFeatureItems;
            summary.nFeatureFields = nCount;
            summary.nFeatureFieldBits = nSize;
            summary.nLogicalMin = nMin;
            summary.nLogicalMax = nMax;
            break;
        case 0x80:
        case 0x90:
            ++summary.nInputOrOutputItems;
            break;
        default:
            break;
        }
    }
    summary.bWellFormed = false;
    return summary;
}

class ImageBytes : public testing::TestWithParam<IMAGE_CASE> {};

TEST_P(ImageBytes, EndsWithTheDeviceDescriptorOfItsVariant) {
    const IMAGE_CASE& image = GetParam();
    const std::vector<std::uint8_t> bytes = ReadImageFile(image.pszFile);
    ASSERT_EQ(bytes.size(), 5964u);

    const std::size_t d = bytes.size() - 18;
    EXPECT_EQ(bytes[d + 0], 18);           // bLength
    EXPECT_EQ(bytes[d + 1], 1);            // bDescriptorType: device
    EXPECT_EQ(Le16(bytes, d + 2), 0x0100); // bcdUSB
    EXPECT_EQ(bytes[d + 4], 0);            // bDeviceClass
    EXPECT_EQ(bytes[d + 5], 0);            // bDeviceSubClass
    EXPECT_EQ(bytes[d + 6], 0);            // bDeviceProtocol
    EXPECT_EQ(bytes[d + 7], 8);            // bMaxPacketSize0
    EXPECT_EQ(Le16(bytes, d + 8), DEVICE_VENDOR_ID);
    EXPECT_EQ(Le16(bytes, d + 10), image.nProductId);
    EXPECT_EQ(Le16(bytes, d + 12), FW_VERSION_CURRENT);
    EXPECT_EQ(bytes[d + 14], 1); // iManufacturer
    EXPECT_EQ(bytes[d + 15], 2); // iProduct
    EXPECT_EQ(bytes[d + 16], 0); // iSerialNumber
    EXPECT_EQ(bytes[d + 17], 1); // bNumConfigurations, also the image's last byte
}

TEST_P(ImageBytes, DeclaresTheUpdateInterface) {
    const std::vector<std::uint8_t> bytes = ReadImageFile(GetParam().pszFile);
    ASSERT_FALSE(bytes.empty());

    // The configuration names one HID interface and the length of its
    // report descriptor; the report descriptor is found by its first items.
    const std::size_t nConfig = Find(bytes, {0x09, 0x02});
    ASSERT_NE(nConfig, std::string::npos);
    const std::uint16_t nTotal = Le16(bytes, nConfig + 2);
    ASSERT_EQ(nTotal, 9 + 9 + 9 + 7);
    ASSERT_LE(nConfig + nTotal, bytes.size() - 18);
    EXPECT_EQ(bytes[nConfig + 4], 1);      // one interface
    EXPECT_EQ(bytes[nConfig + 9 + 5], 3);  // interface class HID
    const std::size_t nHid = nConfig + 18; // HID descriptor after the interface
    ASSERT_EQ(bytes[nHid + 1], 0x21);
    EXPECT_EQ(bytes[nHid + 5], 1);    // one class descriptor...
    EXPECT_EQ(bytes[nHid + 6], 0x22); // ...the report descriptor
    const std::uint16_t nReportLength = Le16(bytes, nHid + 7);

    const std::size_t nReport = Find(bytes, {0x05, 0x01, 0x09, 0x00, 0xA1});
    ASSERT_NE(nReport, std::string::npos);
    const REPORT_SUMMARY summary = WalkReportDescriptor(bytes, nReport);
    ASSERT_TRUE(summary.bWellFormed);
    EXPECT_EQ(summary.nLength, nReportLength);
    EXPECT_EQ(summary.nTopLevelCollections, 1);
    EXPECT_EQ(summary.nUsagePage, 0x01u); // Generic Desktop
    EXPECT_EQ(summary.nUsage, 0x00u);
    EXPECT_EQ(summary.nFeatureItems, 1);
    EXPECT_EQ(summary.nInputOrOutputItems, 0);
    EXPECT_EQ(summary.nFeatureFields, 39u);
    EXPECT_EQ(summary.nFeatureFieldBits, 8u);
    EXPECT_EQ(summary.nLogicalMin, 0);
    EXPECT_EQ(summary.nLogicalMax, 255);
    EXPECT_FALSE(summary.bReportId);
}

TEST_P(ImageBytes, CarriesItsUsbStrings) {
    const IMAGE_CASE& image = GetParam();
    const std::vector<std::uint8_t> bytes = ReadImageFile(image.pszFile);
    EXPECT_NE(Find(bytes, {0x04, 0x03, 0x09, 0x04}), std::string::npos); // languages: en-US
    EXPECT_NE(Find(bytes, StringDescriptor("Orvik")), std::string::npos);
    EXPECT_NE(Find(bytes, StringDescriptor(image.pszProduct)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothVariants, ImageBytes, testing::ValuesIn(g_images),
                         [](const testing::TestParamInfo<IMAGE_CASE>& info) {
                             return std::string(1, info.param.pszProduct[7]);
                         });

TEST(ImageVariants, DifferOnlyInTheBytesThatNameTheVariant) {
    const std::vector<std::uint8_t> a = ReadImageFile("orvik2-a.bin");
    const std::vector<std::uint8_t> b = ReadImageFile("orvik2-b.bin");
    ASSERT_EQ(a.size(), 5964u);
    ASSERT_EQ(b.size(), a.size());

    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            differing.push_back(i);
        }
    }
    // The last letter of the product string and the low byte of idProduct.
    const std::size_t nLetter = Find(a, StringDescriptor("Orvik2-A")) + 2 + 2 * 7;
    const std::size_t nProductId = a.size() - 18 + 10;
    EXPECT_EQ(differing, (std::vector<std::size_t>{nLetter, nProductId}));
    EXPECT_EQ(a[nLetter], 'A');
    EXPECT_EQ(b[nLetter], 'B');
}

} // namespace
