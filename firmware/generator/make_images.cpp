// orvik-make-images DIR: writes the two built-in images into DIR.
#include <cstdio>
#include <string>

#include "firmware/generator/image_builder.h"

namespace {

bool WriteImage(const std::string& strPath, const IMAGE_VARIANT& variant) {
    const std::vector<std::uint8_t> image = BuildFirmwareImage(variant);
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        std::fprintf(stderr, "orvik-make-images: cannot create %s\n", strPath.c_str());
        return false;
    }
    const bool bWritten = std::fwrite(image.data(), 1, image.size(), pFile) == image.size();
    const bool bClosed = std::fclose(pFile) == 0;
    if (!bWritten || !bClosed) {
        std::fprintf(stderr, "orvik-make-images: cannot write %s\n", strPath.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvik-make-images DIR\n");
        return 2;
    }
    const std::string strDir = argv[1];
    const bool bB = WriteImage(strDir + "/orvik2-b.bin", ImageVariantB());
    const bool bA = WriteImage(strDir + "/orvik2-a.bin", ImageVariantA());
    return bA && bB ? 0 : 1;
}
