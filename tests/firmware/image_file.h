// Reads a committed image file for the tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> ReadImageFile(const std::string& strName) {
    std::ifstream file(std::string(ORVIK_FIRMWARE_DIR) + "/" + strName, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
}
