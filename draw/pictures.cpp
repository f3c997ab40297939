/*
 * Turns the bytes of a BMP file into canvas pixels. The header is read field by field, then every
 * size it claims is checked against the bytes at hand before the canvas is made, so the pixel loop
 * needs no bounds checks of its own. Embedded pictures take the same path.
 */
#include "draw/pictures.h"

#include <cstdint>

#include "resources/embedded.h"

namespace snowtone::draw {

namespace {

uint32_t le16(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

uint32_t le32(const unsigned char* p) {
    return le16(p) | le16(p + 2) << 16;
}

uint32_t rgbOf(const unsigned char* bgr) {
    return uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0];
}

}  // namespace

int decodeBmp(const unsigned char* data, size_t size, Canvas& out) {
    out.release();
    // 54 is the 14-byte file header plus a 40-byte info header, which covers every fixed field
    // read below.
    if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') {
        return 0;
    }
    const uint32_t offset = le32(data + 10);
    const unsigned char* info = data + 14;
    const uint32_t infoSize = le32(info);
    const int32_t width = static_cast<int32_t>(le32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(le32(info + 8));
    const int bits = static_cast<int>(le16(info + 14));
    const uint32_t compression = le32(info + 16);
    uint32_t colours = le32(info + 32);
    const bool topDown = rawHeight < 0;
    // Negated in 64 bits, since the lowest 32-bit height has no positive counterpart.
    const int64_t tall = topDown ? -int64_t{rawHeight} : int64_t{rawHeight};
    if (compression != 0 || width <= 0 || width > 16384 || tall <= 0 || tall > 16384 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
        return 0;
    }
    const int32_t height = static_cast<int32_t>(tall);
    if (bits <= 8 && colours == 0) {
        colours = 1u << bits;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Summed in 64 bits: a header size near 4 GiB must not wrap round to a small one.
    const uint64_t headerEnd = uint64_t{14} + infoSize + (bits <= 8 ? uint64_t{colours} * 4 : 0);
    // offset is compared first, because size - offset is unsigned and would wrap round.
    if (headerEnd > size || offset > size || rowBytes * height > size - offset) {
        return 0;
    }
    const unsigned char* palette = info + infoSize;
    // The side limit above must not exceed the one in resize, or the canvas would stay empty and
    // the writes below would miss it.
    out.resize(width, height);
    for (int32_t row = 0; row < height; ++row) {
        const unsigned char* in = data + offset + rowBytes * (topDown ? row : height - 1 - row);
        for (int32_t col = 0; col < width; ++col) {
            uint32_t rgb = 0;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(col) * bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, column 3 starts at bit
                // 12, the low half of byte 1.
                const unsigned index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < colours) {
                    rgb = rgbOf(palette + 4 * index);
                }
            } else {
                rgb = rgbOf(in + static_cast<size_t>(col) * (bits / 8));
            }
            out.at(col, row) = rgb;
        }
    }
    return 1;
}

int loadPicture(int resourceId, Canvas& out) {
    const resources::EmbeddedFile file = resources::findPicture(resourceId);
    return decodeBmp(file.data, file.size, out);
}

}  // namespace snowtone::draw
