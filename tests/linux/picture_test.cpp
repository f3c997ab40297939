// The Linux backend's picture decoder against hand-made BMP files.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/linux/linux_backend.h"
#include "platform/platform.h"

namespace snowtone {
namespace {

void put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A 2 x 2 picture with 8 bits a pixel and a palette of two colours, `extra` bytes longer.
std::vector<unsigned char> paletteBmp(uint32_t infoSize, size_t extra = 0) {
    std::vector<unsigned char> bytes(14 + 40 + 8 + 8 + extra, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    put32(bytes, 10, 14 + 40 + 8);  // the pixels
    put32(bytes, 14, infoSize);
    put32(bytes, 18, 2);  // width
    put32(bytes, 22, 2);  // height
    bytes[26] = 1;        // planes
    bytes[28] = 8;        // bits
    put32(bytes, 46, 2);  // colours
    return bytes;
}

TEST(Picture, APaletteBmpDecodes) {
    const auto bytes = paletteBmp(40);
    platform::Bitmap* picture = linux_backend::decodePicture(bytes.data(), bytes.size());
    EXPECT_NE(picture, nullptr);
    platform::releaseBitmap(picture);
}

// A header size near 4 GiB whose sum with the rest wraps round in 32 bits to a small number: the
// palette would be read from 4 GiB past the file.
TEST(Picture, AHeaderSizeThatWrapsRoundIsRefused) {
    for (uint32_t infoSize : {0xFFFFFFF8u, 0xFFFFFFF2u, 0xFFFFFFFFu}) {
        const auto bytes = paletteBmp(infoSize, 64);
        EXPECT_EQ(linux_backend::decodePicture(bytes.data(), bytes.size()), nullptr) << infoSize;
    }
}

}  // namespace
}  // namespace snowtone
