// File formats that the art is written in: BMP pictures, ICO icon groups and PNG previews, all
// written by hand so that the build needs no image library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/artgen/art_source.h"

namespace snowtone::artgen {

using Bytes = std::vector<uint8_t>;

// Checksums of PNG chunks and of the zlib stream; pass the previous result to continue one.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// An uncompressed bottom-up BMP file at 1, 4 or 8 bits per pixel whose palette has all 2^bits
// entries: the listed colours first, the rest black. 0 when the picture does not fit the depth.
int encodeBmp(const ArtImage& image, int bitsPerPixel, Bytes& out, std::string& error);

// One image of an icon group and its depth: 4 or 8 (palette, transparency by the mask: entries
// with alpha below 128 are see-through) or 32 (straight alpha, and a mask where alpha is 0).
struct IconImage {
    ArtImage art;
    int bitsPerPixel = 0;
};
int encodeIco(const std::vector<IconImage>& images, Bytes& out, std::string& error);

// Pixels as 0x00RRGGBB, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// A truecolour PNG whose zlib stream is made of stored (uncompressed) blocks.
Bytes encodePng(const RgbImage& image);
// The same with each pixel's alpha: the picture as a desktop's icon theme wants it.
Bytes encodePngWithAlpha(const ArtImage& image);

}  // namespace snowtone::artgen
