/*
 * Serialises palette pictures and RGB images into BMP, ICO and PNG byte vectors. Small helpers
 * append integers in a fixed byte order, and the BMP and ICO writers share the info header, the
 * row padding and the bit packing. The ICO writer builds all image bodies before the directory,
 * because the directory needs their sizes and offsets. Both PNG writers hand a row callback to one
 * common function that adds chunks, checksums and the zlib wrapping. Sizes and offsets written in
 * headers are computed separately from the data, so a layout change must touch both.
 */
#include "tools/artgen/encoders.h"

#include <algorithm>
#include <array>

namespace snowtone::artgen {

namespace {

// BMP, ICO and deflate block lengths are little-endian; bits above the low 16 are dropped by the
// casts.
void put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// PNG lengths, sizes and checksums, and the Adler-32 at the end of a zlib stream, are stored high
// byte first.
void put32be(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) {
        b.push_back(static_cast<uint8_t>(v >> s));
    }
}

// Rows of BMP pixel data are padded to whole 32-bit words.
int rowBytes(int width, int bits) {
    // Rounds the bits up to whole words: 33 pixels at 1 bit give 64 / 32 = 2 words, or 8 bytes.
    return (width * bits + 31) / 32 * 4;
}

void putInfoHeader(Bytes& b, int width, int height, int bits, uint32_t imageSize,
                   uint32_t coloursUsed) {
    put32(b, 40);
    put32(b, static_cast<uint32_t>(width));
    // A positive height tells readers that the rows run from bottom to top, which is the order
    // putIndexRows writes.
    put32(b, static_cast<uint32_t>(height));
    put16(b, 1);  // planes
    put16(b, static_cast<uint32_t>(bits));
    put32(b, 0);  // uncompressed
    put32(b, imageSize);
    put32(b, 2835);  // 72 dots per inch
    put32(b, 2835);
    put32(b, coloursUsed);
    put32(b, 0);
}

// Palette-index pixels, bottom row first, packed high bits first as BMP wants them.
void putIndexRows(Bytes& b, const std::vector<uint8_t>& index, int width, int height, int bits) {
    int stride = rowBytes(width, bits);
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(static_cast<size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            int bit = x * bits;
            uint8_t v = index[static_cast<size_t>(y) * width + x];
            // At 4 bits, x = 0 shifts by 4 and x = 1 by 0, so the left pixel takes the high half.
            // A value of 2^bits or more would spill into its neighbours, so callers check the
            // palette with fits first, or pass a mask of zeros and ones.
            row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
}

int fits(const ArtImage& image, int bits, std::string& error) {
    if (image.palette.size() > (1u << bits)) {
        error = std::to_string(image.palette.size()) + " colours do not fit " +
                std::to_string(bits) + " bits per pixel";
        return 0;
    }
    return 1;
}

}  // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    // The register is inverted on entry and exit, so passing an earlier result undoes its final
    // inversion and the sum continues as if the data were in one piece.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        // Reducing at each byte keeps both sums below 65521, so nothing overflows however long the
        // data is. Starting from 1, the single byte 97 gives a = 98 and b = 98, that is
        // 0x00620062.
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

int encodeBmp(const ArtImage& image, int bits, Bytes& out, std::string& error) {
    if (bits != 1 && bits != 4 && bits != 8) {
        error = "pictures have 1, 4 or 8 bits per pixel";
        return 0;
    }
    if (!fits(image, bits, error)) {
        return 0;
    }
    uint32_t entries = 1u << bits;
    uint32_t imageSize = static_cast<uint32_t>(rowBytes(image.width, bits) * image.height);
    // File header, info header and the full palette come before the pixels: at 4 bits, 14 + 40 + 4
    // * 16 = 118.
    uint32_t offset = 14 + 40 + 4 * entries;
    // Cleared only after the checks, so a refused picture leaves the caller's bytes as they were.
    out.clear();
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + imageSize);
    put32(out, 0);
    put32(out, offset);
    putInfoHeader(out, image.width, image.height, bits, imageSize, entries);
    for (uint32_t k = 0; k < entries; ++k) {
        Colour c = k < image.palette.size() ? image.palette[k] : Colour{0, 0, 0, 255};
        // Palette entries are stored blue, green, red and a zero byte; alpha is not written.
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    putIndexRows(out, image.pixels, image.width, image.height, bits);
    return 1;
}

int encodeIco(const std::vector<IconImage>& images, Bytes& out, std::string& error) {
    std::vector<Bytes> bodies;
    for (const IconImage& im : images) {
        const ArtImage& art = im.art;
        int bits = im.bitsPerPixel;
        if (bits != 4 && bits != 8 && bits != 32) {
            error = "icon images have 4, 8 or 32 bits per pixel";
            return 0;
        }
        if (art.width > 256 || art.height > 256) {
            error = "icon images are at most 256 pixels on a side";
            return 0;
        }
        if (bits < 32 && !fits(art, bits, error)) {
            return 0;
        }
        // Palette images have no alpha of their own: a pixel is either drawn or left to the
        // mask. Where the mask lets the background through, the colour must be black.
        auto seeThrough = [&](const Colour& c) { return bits == 32 ? c.a == 0 : c.a < 128; };
        int w = art.width, h = art.height;
        int maskStride = rowBytes(w, 1);
        uint32_t xorSize = static_cast<uint32_t>(rowBytes(w, bits) * h);
        uint32_t entries = bits < 32 ? 1u << bits : 0;
        Bytes b;
        // The height is doubled because the colour rows and the mask rows count as one bitmap. A
        // 16 x 16 image at 4 bits has 40 header, 64 palette, 128 colour and 64 mask bytes, 296 in
        // all.
        putInfoHeader(b, w, 2 * h, bits, xorSize + static_cast<uint32_t>(maskStride * h), 0);
        for (uint32_t k = 0; k < entries; ++k) {
            Colour c = k < art.palette.size() ? art.palette[k] : Colour{0, 0, 0, 255};
            if (seeThrough(c)) {
                // The mask keeps the background and the colour is then XORed onto it, so anything
                // but black would tint what shows through. Changing the palette entry covers all
                // its pixels while their indices stay the same.
                c = Colour{0, 0, 0, 0};
            }
            b.push_back(c.b);
            b.push_back(c.g);
            b.push_back(c.r);
            b.push_back(0);
        }
        if (bits == 32) {
            for (int y = h - 1; y >= 0; --y) {
                for (int x = 0; x < w; ++x) {
                    Colour c = art.colourAt(x, y);
                    if (c.a == 0) {
                        c = Colour{0, 0, 0, 0};
                    }
                    b.push_back(c.b);
                    b.push_back(c.g);
                    b.push_back(c.r);
                    b.push_back(c.a);
                }
            }
        } else {
            putIndexRows(b, art.pixels, w, h, bits);
        }
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // A set mask bit means see-through. The mask is built top row first like the
                // pixels, and putIndexRows turns it over and pads it.
                mask[static_cast<size_t>(y) * w + x] = seeThrough(art.colourAt(x, y)) ? 1 : 0;
            }
        }
        putIndexRows(b, mask, w, h, 1);
        bodies.push_back(std::move(b));
    }
    out.clear();
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<uint32_t>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image, so with two
    // images the first body is at 38.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& im = images[i];
        out.push_back(static_cast<uint8_t>(im.art.width & 0xFF));  // 256 is written as 0
        out.push_back(static_cast<uint8_t>(im.art.height & 0xFF));
        out.push_back(im.bitsPerPixel == 4 ? 16 : 0);  // palette size below 256, else 0
        out.push_back(0);
        put16(out, 1);
        put16(out, static_cast<uint32_t>(im.bitsPerPixel));
        put32(out, static_cast<uint32_t>(bodies[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    // Bodies must follow in the order of the directory entries, since the offsets were summed in
    // that order.
    for (const Bytes& b : bodies) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return 1;
}

namespace {

// A PNG of `channels` bytes a pixel (3: truecolour; 4: truecolour with alpha), rows given
// by `row`, which appends one row's bytes.
template <typename Row>
Bytes pngOf(int width, int height, int channels, Row row) {
    // The length counts only the data, but the CRC also covers the four type bytes, so start is
    // taken after the length is written.
    auto chunk = [](Bytes& png, const char* type, const Bytes& data) {
        put32be(png, static_cast<uint32_t>(data.size()));
        size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32be(png, crc32(png.data() + start, png.size() - start));
    };
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32be(header, static_cast<uint32_t>(width));
    put32be(header, static_cast<uint32_t>(height));
    const uint8_t colourType = channels == 4 ? 6 : 2;  // truecolour, with or without alpha
    header.insert(header.end(), {8, colourType, 0, 0, 0});  // 8 bits, no interlace
    chunk(png, "IHDR", header);

    // Each row is a filter byte (none) and the row's pixel bytes.
    Bytes raw;
    raw.reserve(static_cast<size_t>(height) * (1 + channels * width));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        row(y, raw);
    }
    // The two zlib header bytes announce deflate with a 32K window; read as one number, 0x7801 is
    // a multiple of 31, as the format demands.
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    // A stored block has a 16-bit length, so longer data is split: 150000 bytes become blocks of
    // 65535, 65535 and 18930. Testing at the end writes one final block even for empty data.
    do {
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);  // the last block says so
        put16(z, static_cast<uint32_t>(n));
        // Each stored block repeats its length with all bits inverted, which decoders compare with
        // the first copy.
        put16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + static_cast<long>(pos),
                 raw.begin() + static_cast<long>(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum covers the raw rows with their filter bytes, not the block headers.
    put32be(z, adler32(raw.data(), raw.size()));
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

}  // namespace

// The callback must append exactly three bytes per pixel, because the header has already fixed the
// row length.
Bytes encodePng(const RgbImage& image) {
    return pngOf(image.width, image.height, 3, [&](int y, Bytes& raw) {
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    });
}

Bytes encodePngWithAlpha(const ArtImage& image) {
    return pngOf(image.width, image.height, 4, [&](int y, Bytes& raw) {
        for (int x = 0; x < image.width; ++x) {
            const Colour& c = image.colourAt(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b, c.a});
        }
    });
}

}  // namespace snowtone::artgen
