// The SHA-256 of the image digest against the FIPS 180-4 examples and the
// lengths where the padding takes a second block, and the built-in images'
// digests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/builtin_images.h"
#include "firmware/image_digest.h"
#include "firmware/orvik_defs.h"
#include "image_file.h"
#include "platform/host_scope.h"

namespace {

std::string DigestOf(const std::string& strMessage) {
    return ImageDigest(reinterpret_cast<const std::uint8_t*>(strMessage.data()), strMessage.size());
}

TEST(ImageDigestTest, MatchesTheKnownDigests) {
    const struct {
        std::string strMessage;
        const char* pszDigest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopq"
         "rsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // Around the block edge: 55 bytes pad within one block, 56 need a
        // second, 64 and 119 put the tail after whole blocks.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strMessage.size());
        EXPECT_EQ(DigestOf(c.strMessage), std::string("sha256:") + c.pszDigest);
    }
}

TEST(ImageDigestTest, NoBytesAtAllIsTheEmptyMessage) {
    EXPECT_EQ(ImageDigest(nullptr, 0), DigestOf(""));
}

TEST(ImageDigestTest, BuiltInImagesAreDigestedWhole) {
    std::unique_ptr<CImageSource> pImages = CreateBuiltinImageSource();
    ASSERT_TRUE(pImages);
    const CHostServicesScope scope(HOST_SERVICES{.pImages = pImages.get()});

    const struct {
        int nType;
        const char* pszFile;
    } cases[] = {{DEVICE_TYPE_A, "orvik2-a.bin"}, {DEVICE_TYPE_B, "orvik2-b.bin"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszFile);
        const std::vector<std::uint8_t> file = ReadImageFile(c.pszFile);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(BuiltInImageDigest(c.nType), ImageDigest(file.data(), file.size()));
    }
    EXPECT_NE(BuiltInImageDigest(DEVICE_TYPE_A), BuiltInImageDigest(DEVICE_TYPE_B));
    for (int nType : {DEVICE_TYPE_SUCCESSOR, 0, -1}) {
        SCOPED_TRACE(nType);
        EXPECT_EQ(BuiltInImageDigest(nType), "");
    }
}

TEST(ImageDigestTest, NoImageSourceMeansNoDigest) {
    const CHostServicesScope scope(HOST_SERVICES{});
    EXPECT_EQ(BuiltInImageDigest(DEVICE_TYPE_A), "");
}

} // namespace
