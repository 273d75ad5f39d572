// The built-in images as resources of the executable itself.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "platform/platform_services.h"

namespace {

std::vector<std::uint8_t> ReadImageFile(const char* pszName) {
    std::ifstream file(std::string(ORVIK_SOURCE_DIR) + "/firmware/" + pszName, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

struct IMAGE_CASE {
    int nType;
    std::uint16_t nResourceId;
    const char* pszFile;
};

} // namespace

class Win32ImageSource : public ::testing::TestWithParam<IMAGE_CASE> {
protected:
    CPlatformServices m_services;
};

TEST_P(Win32ImageSource, ResourceAndLoadedCopyAreTheImageFile) {
    const IMAGE_CASE& c = GetParam();
    const std::vector<std::uint8_t> file = ReadImageFile(c.pszFile);
    ASSERT_EQ(file.size(), 5964u) << c.pszFile;

    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 0;
    ASSERT_TRUE(ImageSource().FindResource(c.nResourceId, L"BIN", &pData, &nSize));
    EXPECT_EQ(std::vector<std::uint8_t>(pData, pData + nSize), file);

    FIRMWARE_COPY copy = LoadFirmwareImage(c.nType);
    ASSERT_NE(copy.pBytes, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(copy.pBytes.get(), copy.pBytes.get() + copy.nSize), file);
    // A copy, not the resource's own read-only bytes.
    EXPECT_NE(copy.pBytes.get(), pData);
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, Win32ImageSource,
                         ::testing::Values(IMAGE_CASE{DEVICE_TYPE_B, 101, "orvik2-b.bin"},
                                           IMAGE_CASE{DEVICE_TYPE_A, 102, "orvik2-a.bin"}));

TEST(Win32ImageSourceMissing, OtherIdsAndTypesAreNotFound) {
    CPlatformServices services;
    const std::uint8_t* pData = nullptr;
    std::uint32_t nSize = 7;
    EXPECT_FALSE(ImageSource().FindResource(103, L"BIN", &pData, &nSize));
    // The dialog template is resource 104, but not of type "BIN".
    EXPECT_FALSE(ImageSource().FindResource(104, L"BIN", &pData, &nSize));
    EXPECT_FALSE(ImageSource().FindResource(101, L"RCDATA", &pData, &nSize));
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(nSize, 7u);
    EXPECT_EQ(LoadFirmwareImage(DEVICE_TYPE_SUCCESSOR).pBytes, nullptr);
}
