// The art tool's own parts: the text form of the art, the checksums, and the BMP, ICO and PNG
// writers, on small pictures made here.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/resources/readers.h"
#include "tools/artgen/art_source.h"
#include "tools/artgen/encoders.h"

namespace snowtone::testing {
namespace {

using artgen::ArtImage;
using artgen::Colour;

// Pictures built in memory go through the art tool's parser and encoders, and the output is
// decoded again and compared with the pixels that went in. BMP and ICO bytes come back through the
// shared readers, PNG bytes through readStoredPng below, which checks the format as it goes. The
// parser and encoders answer 1 for success and 0 for refusal, with the reason in `error`. Each
// test builds its own ArtImage, so the tests can run in any order; this text is the one input that
// two of them share.
const char* const SMALL_ART =
    "# a comment\n"
    "size 3 2\n"
    "palette\n"
    ". 4 4 4 background\n"
    "R 255 0 0\n"
    "s 0 0 0 90 shadow\n"
    "grid\n"
    ".R.\n"
    "Rs.\n";

TEST(ArtSource, ReadsSizePaletteAndGrid) {
    ArtImage art;
    std::string error;
    ASSERT_EQ(artgen::parseArt(SMALL_ART, art, error), 1) << error;
    EXPECT_EQ(art.width, 3);
    EXPECT_EQ(art.height, 2);
    // Palette entries keep the order of their lines: '.' is 0, 'R' is 1 and 's' is 2.
    ASSERT_EQ(art.palette.size(), 3u);
    // A line with three numbers gets alpha 255; a fourth number, like the 90 of 's', is the alpha.
    // The word after the numbers is no part of the colour.
    EXPECT_EQ(art.palette[0], (Colour{4, 4, 4, 255}));
    EXPECT_EQ(art.palette[2], (Colour{0, 0, 0, 90}));
    // Palette indices, top row first: ".R." gives 0, 1, 0 and "Rs." gives 1, 2, 0.
    EXPECT_EQ(art.pixels, (std::vector<uint8_t>{0, 1, 0, 1, 2, 0}));
}

TEST(ArtSource, NamesTheLineOfEachMistake) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"palette\n. 0 0 0\ngrid\n.\n", "no size"},
        {"size 2 1\ngrid\n..\n", "no palette"},
        {"size 2 1\npalette\n. 0 0 0\n", "no grid"},
        {"size 2 1\npalette\n. 0 0 256\ngrid\n..\n", "line 3:"},
        {"size 2 1\npalette\n. 0 0\ngrid\n..\n", "line 3:"},
        {"size 2 1\npalette\n. 0 0 0\n. 1 1 1\ngrid\n..\n", "line 4: character '.' listed twice"},
        {"size 2 2\npalette\n. 0 0 0\ngrid\n..\n.\n", "line 6: a row of 1 characters, not 2"},
        {"size 2 2\npalette\n. 0 0 0\ngrid\n..\n", "line 6: the grid has 1 rows, not 2"},
        {"size 2 1\npalette\n. 0 0 0\ngrid\n.x\n", "line 5: character 'x' is not in the palette"},
        {"size 2 1\npalette\n. 0 0 0\ngrid\n..\n..\n", "line 6: text after the grid"},
        {"size 2\npalette\n. 0 0 0\ngrid\n..\n", "line 1:"},
        {"colour 2 1\n", "line 1: unknown line"},
    };
    for (const Case& c : cases) {
        ArtImage art;
        std::string error;
        EXPECT_EQ(artgen::parseArt(c.text, art, error), 0) << c.text;
        // A fragment is enough, so the message may say more than the table does. The case's text
        // ends in a newline, which puts "gave:" on a line of its own.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "gave: " << error;
    }
}

TEST(Checksums, MatchTheirKnownValues) {
    const std::string digits = "123456789";
    auto bytes = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(artgen::crc32(bytes, digits.size()), 0xCBF43926u);
    // Passing the checksum of the first four bytes as the start value for the rest must give the
    // same result as one pass over all nine.
    EXPECT_EQ(artgen::crc32(bytes + 4, digits.size() - 4, artgen::crc32(bytes, 4)), 0xCBF43926u);
    EXPECT_EQ(artgen::crc32(bytes, 0), 0u);
    const std::string wiki = "Wikipedia";
    auto w = reinterpret_cast<const uint8_t*>(wiki.data());
    EXPECT_EQ(artgen::adler32(w, wiki.size()), 0x11E60398u);
    EXPECT_EQ(artgen::adler32(w + 3, wiki.size() - 3, artgen::adler32(w, 3)), 0x11E60398u);
    // The sums wrap at 65521: a long run of 0xFF bytes takes both halves past it many times.
    Bytes ff(100000, 0xFF);
    // A plain reference version: reducing after every byte keeps both sums below 65521, so neither
    // can overflow 32 bits. The bytes add up to 25,500,000, which takes `a` round 389 times.
    uint32_t a = 1, b = 0;
    for (uint8_t v : ff) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // The shift binds tighter than the OR: `b` fills the high 16 bits and `a` the low ones.
    EXPECT_EQ(artgen::adler32(ff.data(), ff.size()), b << 16 | a);
}

// Reads back a PNG of stored blocks: chunks and their checksums, the zlib stream, the rows.
artgen::RgbImage readStoredPng(const Bytes& png) {
    // The checks here are EXPECTs because the fatal ASSERT macros need a function that returns
    // void. They record a failure and carry on.
    artgen::RgbImage out;
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), signature);
    Bytes z;
    std::vector<std::string> order;
    // A chunk is a 4-byte length, a 4-byte type, n bytes of data and a 4-byte checksum, hence 12
    // bytes besides the data.
    for (size_t p = 8; p + 12 <= png.size();) {
        uint32_t n = be32(png, p);
        std::string type(png.begin() + p + 4, png.begin() + p + 8);
        EXPECT_LE(p + 12 + n, png.size());
        // The checksum covers the type and the data but not the length, so it starts at p + 4 and
        // runs for n + 4 bytes.
        EXPECT_EQ(be32(png, p + 8 + n), artgen::crc32(png.data() + p + 4, n + 4)) << type;
        if (type == "IHDR") {
            out.width = static_cast<int>(be32(png, p + 8));
            out.height = static_cast<int>(be32(png, p + 12));
            // 8 bits a channel, colour type 2 (RGB without alpha or palette), then the standard
            // compression and filter methods and no interlacing.
            EXPECT_EQ(Bytes(png.begin() + p + 16, png.begin() + p + 21), (Bytes{8, 2, 0, 0, 0}));
        } else if (type == "IDAT") {
            // The zlib stream may be cut at any byte between IDAT chunks, so the pieces are joined
            // before any of it is read.
            z.insert(z.end(), png.begin() + p + 8, png.begin() + p + 8 + n);
        }
        order.push_back(type);
        p += 12 + n;
    }
    EXPECT_EQ(order.front(), "IHDR");
    EXPECT_EQ(order.back(), "IEND");
    EXPECT_GE(z.size(), 6u);
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);  // a valid zlib header
    EXPECT_EQ(z[0] & 0x0F, 8);               // deflate
    Bytes raw;
    size_t p = 2;
    for (bool last = false; !last;) {
        EXPECT_LT(p + 5, z.size());
        // The EXPECT above does not stop the function, so this return is what keeps a cut-off
        // stream from being read past its end.
        if (p + 5 >= z.size()) {
            return {};
        }
        // Bit 0 marks the last block and the next two bits give its type. Stored data is
        // byte-aligned, so each header here begins on a fresh byte.
        last = z[p] & 1;
        EXPECT_EQ(z[p] >> 1 & 3, 0) << "a stored block";
        uint32_t len = le16(z, p + 1), nlen = le16(z, p + 3);
        // The length is followed by its ones' complement: 65535 goes with 0.
        EXPECT_EQ(len ^ 0xFFFF, nlen);
        raw.insert(raw.end(), z.begin() + p + 5, z.begin() + p + 5 + len);
        p += 5 + len;
    }
    EXPECT_EQ(p + 4, z.size());
    // The zlib trailer is big-endian, unlike the block lengths, and sums the unpacked bytes.
    EXPECT_EQ(be32(z, p), artgen::adler32(raw.data(), raw.size()));
    // Each row has one filter byte before its pixels: a 3 x 2 picture makes 2 * (1 + 9) = 20
    // bytes.
    EXPECT_EQ(raw.size(), static_cast<size_t>(out.height) * (1 + 3 * out.width));
    for (int y = 0; y < out.height; ++y) {
        size_t row = static_cast<size_t>(y) * (1 + 3 * out.width);
        EXPECT_EQ(raw[row], 0) << "no filter";
        for (int x = 0; x < out.width; ++x) {
            size_t q = row + 1 + 3 * x;
            out.pixels.push_back(uint32_t{raw[q]} << 16 | uint32_t{raw[q + 1]} << 8 | raw[q + 2]);
        }
    }
    return out;
}

// A row of 21845 pixels makes 1 + 3 * 21845 = 65536 raw bytes, so one byte spills into a second
// block. 150 x 150 makes 150 * 451 = 67650, where the block boundary falls inside a row.
TEST(Png, StoresEveryPixelInBlocksOfAtMost65535Bytes) {
    // The last two make raw data of one byte more than a whole block, and of several blocks.
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {21845, 1}, {150, 150}};
    for (auto [w, h] : sizes) {
        artgen::RgbImage image{w, h, {}};
        for (int i = 0; i < w * h; ++i) {
            // The product wraps as unsigned arithmetic. The factor is odd, so different pixel
            // numbers below 2^24 keep different low 24 bits: no two pixels share a colour, and a
            // moved one shows.
            image.pixels.push_back(static_cast<uint32_t>(i) * 2654435761u & 0xFFFFFF);
        }
        artgen::RgbImage back = readStoredPng(artgen::encodePng(image));
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.pixels, image.pixels) << w << "x" << h;
    }
}

TEST(Png, ContactSheetOfTheBuildIsAWholePicture) {
    Bytes png = loadFile(std::string(SNOWTONE_ART_DIR) + "/contact_sheet.png");
    // This has to stop the test, since readStoredPng takes the first eight bytes without looking
    // at the size.
    ASSERT_FALSE(png.empty());
    artgen::RgbImage sheet = readStoredPng(png);
    // Room for the keyboard strip at twice its size and the field at its own.
    EXPECT_GE(sheet.width, 1280);
    EXPECT_GE(sheet.height, 440 + 3 * 64);
}

TEST(Bmp, RefusesMoreColoursThanTheDepthHolds) {
    ArtImage art;
    art.width = art.height = 1;
    art.pixels = {0};
    for (int k = 0; k < 17; ++k) {
        // `keys` and `palette` run in parallel, so each entry is added to both.
        art.keys.push_back(static_cast<char>('a' + k));
        art.palette.push_back(Colour{static_cast<uint8_t>(k), 0, 0, 255});
    }
    artgen::Bytes out;
    std::string error;
    // Four bits number 16 colours, one fewer than the 17 here; eight bits have room.
    EXPECT_EQ(artgen::encodeBmp(art, 4, out, error), 0);
    EXPECT_NE(error.find("17 colours"), std::string::npos) << error;
    EXPECT_EQ(artgen::encodeBmp(art, 8, out, error), 1);
    EXPECT_EQ(artgen::encodeBmp(art, 24, out, error), 0);
}

// Pixels are packed high bits first, rows bottom-up and padded to 32 bits.
TEST(Bmp, PacksPixelsAsReadersExpectThem) {
    ArtImage art;
    std::string error;
    // Nine pixels do not fill their rows evenly: 5 bytes padded to 8 at 4 bits, 9 padded to 12 at
    // 8 bits. The first character of a palette line is its key even when it is a digit, so '2'
    // stands for the colour 1, 2, 3.
    ASSERT_EQ(artgen::parseArt("size 9 2\npalette\n. 0 0 0\nX 255 255 255\n2 1 2 3\n3 4 5 6\n"
                               "grid\nX.......X\n.X23X....\n",
                               art, error),
              1)
        << error;
    for (int bits : {4, 8}) {
        artgen::Bytes out;
        ASSERT_EQ(artgen::encodeBmp(art, bits, out, error), 1);
        BmpFile bmp = readBmp(out);
        ASSERT_TRUE(bmp.ok);
        EXPECT_EQ(bmp.fileSize, out.size());
        EXPECT_EQ(bmp.dib.end, out.size());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(bmp.dib.idx(x, y), art.at(x, y)) << bits << " bits " << x << "," << y;
            }
        }
        EXPECT_EQ(bmp.dib.palette[2], 0x010203u);
    }
    // One bit can number only two colours, so palette and keys are cut together and the pixels,
    // which held indices 2 and 3, are replaced.
    art.palette.resize(2);
    art.keys.resize(2);
    art.pixels = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0};
    artgen::Bytes out;
    ASSERT_EQ(artgen::encodeBmp(art, 1, out, error), 1);
    BmpFile bmp = readBmp(out);
    ASSERT_TRUE(bmp.ok);
    // File header, info header, two palette entries of 4 bytes, and two rows whose 2 bytes are
    // padded to 4: 70 bytes in all.
    EXPECT_EQ(out.size(), 14 + 40 + 8 + 2 * 4u);
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(bmp.dib.idx(x, 0), art.at(x, 0)) << x;
        EXPECT_EQ(bmp.dib.idx(x, 1), art.at(x, 1)) << x;
    }
}

// Palette depths have no alpha: what is mostly see-through is masked out and black; 32 bits
// keep the alpha and mask only what is wholly see-through.
TEST(Ico, MasksSeeThroughPixelsAndBlackensThem) {
    ArtImage art;
    std::string error;
    ASSERT_EQ(artgen::parseArt("size 3 1\npalette\nt 9 9 9 0\ns 50 60 70 100\nw 255 255 255\n"
                               "grid\ntsw\n",
                               art, error),
              1)
        << error;
    artgen::Bytes out;
    ASSERT_EQ(artgen::encodeIco({{art, 4}, {art, 8}, {art, 32}}, out, error), 1) << error;
    IcoFile ico = readIco(out);
    ASSERT_TRUE(ico.ok);
    ASSERT_EQ(ico.images.size(), 3u);
    for (int i : {0, 1}) {
        const Dib& d = ico.images[i].dib;
        ASSERT_TRUE(d.ok);
        // Alpha 0 and alpha 100 are both masked at these depths; only the opaque pixel shows.
        EXPECT_EQ(d.mask, (std::vector<int>{1, 1, 0}));
        EXPECT_EQ(d.argb, (std::vector<uint32_t>{0xFF000000, 0xFF000000, 0xFFFFFFFF}));
    }
    const Dib& d = ico.images[2].dib;
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.mask, (std::vector<int>{1, 0, 0}));
    // 0x64 is the alpha of 100 and 0x323C46 the colour 50, 60, 70, kept as they were. The wholly
    // clear pixel loses its 9, 9, 9.
    EXPECT_EQ(d.argb, (std::vector<uint32_t>{0x00000000, 0x64323C46, 0xFFFFFFFF}));
    EXPECT_EQ(ico.images[0].colourCount, 16);
    // The count is a single byte, so 256 colours are written as 0.
    EXPECT_EQ(ico.images[1].colourCount, 0);

    ArtImage big = art;
    // An icon's directory holds the width in one byte, with 0 for 256, so 257 cannot be written.
    // The pixels grow with the width to keep the picture consistent.
    big.width = 257;
    big.pixels.assign(257, 0);
    EXPECT_EQ(artgen::encodeIco({{big, 32}}, out, error), 0);
}

TEST(ArtSource, RecoloursOneEntry) {
    ArtImage art;
    std::string error;
    ASSERT_EQ(artgen::parseArt(SMALL_ART, art, error), 1);
    // Pixels hold indices, so changing the one entry recolours every 'R' in the grid. A key that
    // is not in the palette gives 0.
    EXPECT_EQ(artgen::recolour(art, 'R', Colour{1, 2, 3, 255}), 1);
    EXPECT_EQ(art.palette[1], (Colour{1, 2, 3, 255}));
    EXPECT_EQ(artgen::recolour(art, 'Q', Colour{}), 0);
}

}  // namespace
}  // namespace snowtone::testing
