// Readers for the files that the art tool and the resource compiler make, written apart from the
// tool's own writers so that a fault in one is not hidden by the same fault in the other.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace snowtone::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t le16(const Bytes& b, size_t at) {
    return at + 2 <= b.size() ? uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 : 0;
}
inline uint32_t le32(const Bytes& b, size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}
inline int32_t sle32(const Bytes& b, size_t at) {
    return static_cast<int32_t>(le32(b, at));
}
inline uint32_t be32(const Bytes& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 |
                                    uint32_t{b[at + 2]} << 8 | b[at + 3]
                              : 0;
}

// A device-independent bitmap: the header fields that matter and its pixels, top row first.
struct Dib {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;  // as stored (an icon image stores twice its height)
    uint32_t headerSize = 0;
    uint32_t planes = 0;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<int> index;         // per pixel when paletted
    std::vector<uint32_t> argb;     // per pixel: 0xAARRGGBB (alpha 0xFF for paletted pixels)
    std::vector<int> mask;          // per pixel of an icon image: 1 where the background shows
    size_t end = 0;                 // where the pixel data (and mask) ends

    uint32_t rgb(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
    int idx(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};

// Reads a BITMAPINFOHEADER at `at` and the palette and pixels that follow it (from `pixelsAt`
// if given). `rows` is the number of pixel rows; an icon image also has a mask after them.
inline Dib readDib(const Bytes& b, size_t at, bool icon, size_t pixelsAt = 0) {
    Dib d;
    if (at + 40 > b.size()) {
        return d;
    }
    d.headerSize = le32(b, at);
    d.width = sle32(b, at + 4);
    d.height = sle32(b, at + 8);
    d.planes = le16(b, at + 12);
    d.bits = le16(b, at + 14);
    d.compression = le32(b, at + 16);
    d.coloursUsed = le32(b, at + 32);
    int rows = icon ? d.height / 2 : d.height;
    if (d.headerSize != 40 || d.width <= 0 || rows <= 0) {
        return d;
    }
    size_t p = at + 40;
    if (d.bits <= 8) {
        uint32_t n = d.coloursUsed != 0 ? d.coloursUsed : 1u << d.bits;
        for (uint32_t k = 0; k < n; ++k, p += 4) {
            d.palette.push_back(uint32_t{b[p + 2]} << 16 | uint32_t{b[p + 1]} << 8 | b[p]);
        }
    }
    if (pixelsAt != 0) {
        p = pixelsAt;
    }
    size_t stride = (static_cast<size_t>(d.width) * d.bits + 31) / 32 * 4;
    size_t count = static_cast<size_t>(d.width) * rows;
    if (p + stride * rows > b.size()) {
        return d;
    }
    d.argb.resize(count);
    d.index.resize(count);
    for (int r = 0; r < rows; ++r) {
        size_t row = p + stride * (rows - 1 - r);  // bottom-up
        for (int x = 0; x < d.width; ++x) {
            size_t i = static_cast<size_t>(r) * d.width + x;
            if (d.bits == 32) {
                size_t q = row + 4 * x;
                d.argb[i] = uint32_t{b[q + 3]} << 24 | uint32_t{b[q + 2]} << 16 |
                            uint32_t{b[q + 1]} << 8 | b[q];
                d.index[i] = -1;
            } else {
                size_t bit = static_cast<size_t>(x) * d.bits;
                int v = b[row + bit / 8] >> (8 - d.bits - bit % 8) & ((1 << d.bits) - 1);
                d.index[i] = v;
                d.argb[i] =
                    0xFF000000u | (v < static_cast<int>(d.palette.size()) ? d.palette[v] : 0);
            }
        }
    }
    p += stride * rows;
    if (icon) {
        size_t maskStride = (static_cast<size_t>(d.width) + 31) / 32 * 4;
        if (p + maskStride * rows > b.size()) {
            return d;
        }
        d.mask.resize(count);
        for (int r = 0; r < rows; ++r) {
            size_t row = p + maskStride * (rows - 1 - r);
            for (int x = 0; x < d.width; ++x) {
                d.mask[static_cast<size_t>(r) * d.width + x] = b[row + x / 8] >> (7 - x % 8) & 1;
            }
        }
        p += maskStride * rows;
    }
    d.end = p;
    d.ok = true;
    return d;
}

// A whole .bmp file: the file header, then the bitmap.
struct BmpFile {
    bool ok = false;
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    Dib dib;
};
inline BmpFile readBmp(const Bytes& b) {
    BmpFile f;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        return f;
    }
    f.fileSize = le32(b, 2);
    f.pixelOffset = le32(b, 10);
    f.dib = readDib(b, 14, false, f.pixelOffset);
    f.ok = f.dib.ok;
    return f;
}

// A whole .ico file: its directory and each image.
struct IcoEntry {
    int width = 0, height = 0, colourCount = 0, reserved = 0, planes = 0, bits = 0;
    uint32_t size = 0, offset = 0;
    Dib dib;
    Bytes bytes;  // the image's own bytes
};
struct IcoFile {
    bool ok = false;
    uint32_t reserved = 0, type = 0;
    std::vector<IcoEntry> images;
};
inline IcoFile readIco(const Bytes& b) {
    IcoFile f;
    if (b.size() < 6) {
        return f;
    }
    f.reserved = le16(b, 0);
    f.type = le16(b, 2);
    uint32_t n = le16(b, 4);
    for (uint32_t i = 0; i < n; ++i) {
        size_t e = 6 + 16 * i;
        if (e + 16 > b.size()) {
            return f;
        }
        IcoEntry im;
        im.width = b[e] == 0 ? 256 : b[e];
        im.height = b[e + 1] == 0 ? 256 : b[e + 1];
        im.colourCount = b[e + 2];
        im.reserved = b[e + 3];
        im.planes = static_cast<int>(le16(b, e + 4));
        im.bits = static_cast<int>(le16(b, e + 6));
        im.size = le32(b, e + 8);
        im.offset = le32(b, e + 12);
        if (size_t{im.offset} + im.size > b.size()) {
            return f;
        }
        im.bytes.assign(b.begin() + im.offset, b.begin() + im.offset + im.size);
        im.dib = readDib(im.bytes, 0, true);
        f.images.push_back(std::move(im));
    }
    f.ok = true;
    return f;
}

// A compiled Windows resource file (.res): one record per resource.
struct ResName {
    int id = -1;  // an ordinal, or -1 for a name
    std::u16string name;
    bool operator==(int other) const { return id == other; }
};
struct Resource {
    ResName type, name;
    uint32_t language = 0;
    uint32_t memoryFlags = 0;
    Bytes data;
};
inline std::vector<Resource> readRes(const Bytes& b) {
    std::vector<Resource> out;
    size_t p = 0;
    auto readName = [&](size_t& q) {
        ResName n;
        if (le16(b, q) == 0xFFFF) {
            n.id = static_cast<int>(le16(b, q + 2));
            q += 4;
        } else {
            while (q + 2 <= b.size() && le16(b, q) != 0) {
                n.name += static_cast<char16_t>(le16(b, q));
                q += 2;
            }
            q += 2;
        }
        return n;
    };
    while (p + 32 <= b.size()) {
        uint32_t dataSize = le32(b, p), headerSize = le32(b, p + 4);
        size_t q = p + 8;
        Resource r;
        r.type = readName(q);
        r.name = readName(q);
        q = (q + 3) & ~size_t{3};
        r.memoryFlags = le16(b, q + 4);
        r.language = le16(b, q + 6);
        size_t data = p + headerSize;
        if (headerSize < 32 || data + dataSize > b.size()) {
            break;
        }
        r.data.assign(b.begin() + data, b.begin() + data + dataSize);
        if (!(dataSize == 0 && r.type.id == 0)) {  // the empty first record marks the format
            out.push_back(std::move(r));
        }
        p = (data + dataSize + 3) & ~size_t{3};
    }
    return out;
}

// A zero-terminated UTF-16 string at `at`; `at` moves past it.
inline std::string utf16At(const Bytes& b, size_t& at) {
    std::string s;
    while (at + 2 <= b.size() && le16(b, at) != 0) {
        uint32_t c = le16(b, at);
        s += c < 0x80 ? static_cast<char>(c) : '?';
        at += 2;
    }
    at += 2;
    return s;
}

}  // namespace snowtone::testing
