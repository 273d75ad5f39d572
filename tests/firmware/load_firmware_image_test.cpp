// LoadFirmwareImage over the compiled-in table and over small tables that
// lack a resource.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "firmware/builtin_images.h"
#include "firmware/firmware_image.h"
#include "firmware/orvik_defs.h"
#include "image_file.h"
#include "platform/host_scope.h"

namespace {

// Installs an image source (and no other service) for the rest of one test.
class LoadFirmwareImageTest : public testing::Test {
protected:
    void Use(CImageSource* pImages) {
        m_images.reset();
        m_images.emplace(HOST_SERVICES{.pImages = pImages});
    }

private:
    std::optional<CHostServicesScope> m_images;
};

std::vector<std::uint8_t> Bytes(const FIRMWARE_COPY& copy) {
    return std::vector<std::uint8_t>(copy.pBytes.get(), copy.pBytes.get() + copy.nSize);
}

TEST_F(LoadFirmwareImageTest, EachVariantGetsTheBytesOfItsImageFile) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    ASSERT_TRUE(pImages);
    Use(pImages.get());

    const struct {
        int nType;
        const char* pszFile;
    } cases[] = {{DEVICE_TYPE_B, "orvik2-b.bin"}, {DEVICE_TYPE_A, "orvik2-a.bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nType);
        const std::vector<std::uint8_t> file = ReadImageFile(c.pszFile);
        ASSERT_EQ(file.size(), 5964u);
        const FIRMWARE_COPY copy = LoadFirmwareImage(c.nType);
        ASSERT_TRUE(copy.pBytes);
        EXPECT_EQ(copy.nSize, 5964u);
        EXPECT_EQ(Bytes(copy), file);
    }
}

TEST_F(LoadFirmwareImageTest, TypesWithoutAnImageYieldNothing) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    Use(pImages.get());
    for (int nType : {DEVICE_TYPE_SUCCESSOR, 0, 1, -1, 101, 102, 0x112}) {
        SCOPED_TRACE(nType);
        const FIRMWARE_COPY copy = LoadFirmwareImage(nType);
        EXPECT_FALSE(copy.pBytes);
        EXPECT_EQ(copy.nSize, 0u);
    }
}

TEST_F(LoadFirmwareImageTest, TwoLoadsAreIndependentCopiesOfTheResource) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    Use(pImages.get());
    const std::uint8_t* pResource = nullptr;
    std::uint32_t nResourceSize = 0;
    ASSERT_TRUE(pImages->FindResource(IDR_FIRMWARE_A, L"BIN", &pResource, &nResourceSize));
    const std::vector<std::uint8_t> resource(pResource, pResource + nResourceSize);

    FIRMWARE_COPY first = LoadFirmwareImage(DEVICE_TYPE_A);
    FIRMWARE_COPY second = LoadFirmwareImage(DEVICE_TYPE_A);
    ASSERT_TRUE(first.pBytes);
    ASSERT_TRUE(second.pBytes);
    EXPECT_NE(first.pBytes.get(), second.pBytes.get());
    EXPECT_NE(first.pBytes.get(), pResource);
    EXPECT_EQ(Bytes(first), Bytes(second));

    // Writing one copy touches neither the other nor the resource.
    std::memset(first.pBytes.get(), 0xEE, first.nSize);
    EXPECT_EQ(Bytes(second), resource);
    EXPECT_EQ(std::vector<std::uint8_t>(pResource, pResource + nResourceSize), resource);
}

TEST_F(LoadFirmwareImageTest, AMissingResourceYieldsNothing) {
    static const std::uint8_t byImage[] = {0x12, 0x34, 0x01};
    // Only resource 101 is "BIN"; 102 exists under another type.
    const BUILTIN_IMAGE table[] = {
        {IDR_FIRMWARE_B, L"BIN", byImage, sizeof byImage},
        {IDR_FIRMWARE_A, L"DATA", byImage, sizeof byImage},
    };
    CTableImageSource images(table, 2);
    Use(&images);

    const FIRMWARE_COPY b = LoadFirmwareImage(DEVICE_TYPE_B);
    ASSERT_TRUE(b.pBytes);
    EXPECT_EQ(Bytes(b), std::vector<std::uint8_t>(std::begin(byImage), std::end(byImage)));
    EXPECT_FALSE(LoadFirmwareImage(DEVICE_TYPE_A).pBytes);

    CTableImageSource empty(table, 0);
    Use(&empty);
    EXPECT_FALSE(LoadFirmwareImage(DEVICE_TYPE_B).pBytes);

    // The type is the whole name "BIN", in any case of its letters; an
    // empty resource is no image.
    const BUILTIN_IMAGE named[] = {
        {IDR_FIRMWARE_B, L"BINARY", byImage, sizeof byImage},
        {IDR_FIRMWARE_B, L"BI", byImage, sizeof byImage},
        {IDR_FIRMWARE_A, L"bin", byImage, sizeof byImage},
    };
    CTableImageSource names(named, 3);
    Use(&names);
    EXPECT_FALSE(LoadFirmwareImage(DEVICE_TYPE_B).pBytes);
    EXPECT_TRUE(LoadFirmwareImage(DEVICE_TYPE_A).pBytes);
    const BUILTIN_IMAGE emptyImage[] = {{IDR_FIRMWARE_A, L"BIN", byImage, 0}};
    CTableImageSource zero(emptyImage, 1);
    Use(&zero);
    const FIRMWARE_COPY none = LoadFirmwareImage(DEVICE_TYPE_A);
    EXPECT_FALSE(none.pBytes);
    EXPECT_EQ(none.nSize, 0u);

    Use(nullptr);
    EXPECT_FALSE(LoadFirmwareImage(DEVICE_TYPE_B).pBytes);
}

} // namespace
