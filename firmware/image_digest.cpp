#include "firmware/image_digest.h"

#include <array>

#include "firmware/firmware_image.h"
#include "platform/hex_text.h"

namespace {

// SHA-256 as FIPS 180-4 defines it: eight 32-bit words of state, 64-byte
// blocks, the message padded with 0x80, zeros and its bit length.
constexpr std::array<std::uint32_t, 64> SHA256_ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<std::uint32_t, 8> SHA256_INITIAL_STATE = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t SHA256_BLOCK_SIZE = 64;

std::uint32_t RotateRight(std::uint32_t nValue, int nBits) {
    return (nValue >> nBits) | (nValue << (32 - nBits));
}

void CompressBlock(std::array<std::uint32_t, 8>& state, const std::uint8_t* pBlock) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = (std::uint32_t{pBlock[4 * i]} << 24) | (std::uint32_t{pBlock[4 * i + 1]} << 16) |
               (std::uint32_t{pBlock[4 * i + 2]} << 8) | std::uint32_t{pBlock[4 * i + 3]};
    }
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + ch + SHA256_ROUND_CONSTANTS[i] + w[i];
        const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

} // namespace

std::string ImageDigest(const std::uint8_t* pBytes, std::size_t nSize) {
    std::array<std::uint32_t, 8> state = SHA256_INITIAL_STATE;
    std::size_t nWhole = nSize - nSize % SHA256_BLOCK_SIZE;
    for (std::size_t nAt = 0; nAt < nWhole; nAt += SHA256_BLOCK_SIZE) {
        CompressBlock(state, pBytes + nAt);
    }

    // The tail, the 0x80 marker and the length in bits fill one or two blocks.
    std::array<std::uint8_t, 2 * SHA256_BLOCK_SIZE> tail{};
    const std::size_t nTail = nSize - nWhole;
    for (std::size_t i = 0; i < nTail; ++i) {
        tail[i] = pBytes[nWhole + i];
    }
    tail[nTail] = 0x80;
    const std::size_t nTailBlocks = nTail + 1 + 8 <= SHA256_BLOCK_SIZE ? 1 : 2;
    const std::uint64_t nBits = static_cast<std::uint64_t>(nSize) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[nTailBlocks * SHA256_BLOCK_SIZE - 1 - i] = static_cast<std::uint8_t>(nBits >> (8 * i));
    }
    for (std::size_t n = 0; n < nTailBlocks; ++n) {
        CompressBlock(state, tail.data() + n * SHA256_BLOCK_SIZE);
    }

    // The words big-endian, as the digest's bytes.
    std::array<std::uint8_t, 4 * SHA256_INITIAL_STATE.size()> digest{};
    for (std::size_t i = 0; i < state.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            digest[4 * i + k] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * k));
        }
    }
    return "sha256:" + LowerHex(digest.data(), digest.size());
}

std::string BuiltInImageDigest(int nDeviceType) {
    const FIRMWARE_COPY image = LoadFirmwareImage(nDeviceType);
    if (!image.pBytes) {
        return std::string();
    }
    return ImageDigest(image.pBytes.get(), image.nSize);
}
