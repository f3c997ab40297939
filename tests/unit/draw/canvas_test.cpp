// The core's own pixels: the blits and their clipping, the one-colour shapes, the BMP reader,
// the game's pictures and the score's digits.
#include "draw/canvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/resource_ids.h"
#include "draw/pictures.h"
#include "draw/score_digits.h"

namespace snowtone::draw {
namespace {

Canvas filled(int width, int height, uint32_t rgb) {
    Canvas c;
    c.resize(width, height);
    fillRect(c, 0, 0, width, height, rgb);
    return c;
}

// Every pixel names its own column and row.
Canvas numbered(int width, int height) {
    Canvas c;
    c.resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            c.at(x, y) = uint32_t(x) << 8 | uint32_t(y);
        }
    }
    return c;
}

TEST(Canvas, CopyAndOrAreClippedToBothSidesWithNegativePositionsAllowed) {
    const Canvas src = numbered(8, 8);
    struct Case {
        int x, y, sx, sy;
        int probeX, probeY;  // a destination pixel
        uint32_t expected;   // after a copy onto 0x100000
    } cases[] = {
        {0, 0, 0, 0, 7, 7, 7u << 8 | 7},     // whole block
        {-3, 0, 0, 0, 0, 0, 3u << 8 | 0},    // cut at the left edge
        {0, -5, 0, 0, 2, 2, 2u << 8 | 7},    // cut at the top
        {6, 6, 0, 0, 9, 9, 3u << 8 | 3},     // runs off the right and bottom
        {6, 6, 0, 0, 5, 5, 0x100000},        // left of the block: untouched
        {0, 0, 6, 6, 1, 1, 7u << 8 | 7},     // source cut at its own edge
        {0, 0, 6, 6, 2, 2, 0x100000},        // beyond the source: untouched
        {0, 0, -2, 0, 0, 0, 0x100000},       // before the source's start: untouched
        {0, 0, -2, 0, 2, 0, 0u << 8 | 0},    //   and its first column after
        {1 << 30, 0, 0, 0, 0, 0, 0x100000},  // far off: nothing, no wrap
        {-(1 << 30), 0, 0, 0, 0, 0, 0x100000},
    };
    for (const Case& c : cases) {
        Canvas dst = filled(10, 10, 0x100000);
        copyBlit(dst, c.x, c.y, 8, 8, src, c.sx, c.sy);
        EXPECT_EQ(dst.at(c.probeX, c.probeY), c.expected)
            << c.x << "," << c.y << " from " << c.sx << "," << c.sy;
        Canvas ored = filled(10, 10, 0x100000);
        orBlit(ored, c.x, c.y, 8, 8, src, c.sx, c.sy);
        EXPECT_EQ(ored.at(c.probeX, c.probeY), c.expected | 0x100000u);
    }
}

TEST(Canvas, EmptyCanvasesDrawNothingAndTheTopByteStaysClear) {
    Canvas dst = filled(4, 4, 0x123456);
    Canvas none;
    copyBlit(dst, 0, 0, 4, 4, none, 0, 0);
    orBlit(none, 0, 0, 4, 4, dst, 0, 0);
    EXPECT_EQ(dst.at(3, 3), 0x123456u);
    Canvas alpha = filled(4, 4, 0);
    alpha.at(1, 1) = 0xFF00FF00u;
    copyBlit(dst, 0, 0, 4, 4, alpha, 0, 0);
    EXPECT_EQ(dst.at(1, 1), 0x0000FF00u);
    for (int size : {0, -1, 16385}) {
        Canvas c;
        c.resize(size, 4);
        EXPECT_TRUE(c.empty()) << size;
    }
}

TEST(Canvas, AMaskPaintsOnlyItsInkAndIsClipped) {
    const uint8_t mask[] = {1, 0, 0, 1};  // 2 x 2, a diagonal
    Canvas dst = filled(3, 3, 0xFFFFFF);
    drawMask(dst, -1, 1, mask, 2, 2, 0x00FF00);
    drawMask(dst, 1, 0, mask, 2, 2, 0xFF000000u | 0x0000FF);
    EXPECT_EQ(dst.at(0, 1), 0xFFFFFFu);  // the mask's second column, a zero
    EXPECT_EQ(dst.at(0, 2), 0x00FF00u);
    EXPECT_EQ(dst.at(1, 0), 0x0000FFu);
    EXPECT_EQ(dst.at(2, 0), 0xFFFFFFu);
    EXPECT_EQ(dst.at(2, 1), 0x0000FFu);
}

void put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A 2 x 2 picture with 8 bits a pixel and a palette of two colours, `extra` bytes longer.
std::vector<unsigned char> paletteBmp(uint32_t infoSize, int32_t height = 2, size_t extra = 0) {
    std::vector<unsigned char> bytes(14 + 40 + 8 + 8 + extra, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    put32(bytes, 10, 14 + 40 + 8);  // the pixels
    put32(bytes, 14, infoSize);
    put32(bytes, 18, 2);  // width
    put32(bytes, 22, static_cast<uint32_t>(height));
    bytes[26] = 1;                 // planes
    bytes[28] = 8;                 // bits
    put32(bytes, 46, 2);           // colours
    put32(bytes, 54, 0x00112233);  // palette: blue 0x33, green 0x22, red 0x11
    put32(bytes, 58, 0x00ABCDEF);
    bytes[62] = 1;  // the first row in the file: index 1, then 0
    return bytes;
}

TEST(Bmp, APaletteBmpDecodesBottomUpOrTopDown) {
    Canvas c;
    auto bytes = paletteBmp(40);
    ASSERT_EQ(decodeBmp(bytes.data(), bytes.size(), c), 1);
    ASSERT_EQ(c.width, 2);
    ASSERT_EQ(c.height, 2);
    EXPECT_EQ(c.at(0, 1), 0xABCDEFu);  // the file's first row is the picture's last
    EXPECT_EQ(c.at(1, 1), 0x112233u);
    EXPECT_EQ(c.at(0, 0), 0x112233u);
    bytes = paletteBmp(40, -2);
    ASSERT_EQ(decodeBmp(bytes.data(), bytes.size(), c), 1);
    EXPECT_EQ(c.at(0, 0), 0xABCDEFu);
}

// A header size near 4 GiB whose sum with the rest wraps round in 32 bits to a small number: the
// palette would be read from 4 GiB past the file. Short, foreign and oversized files are refused
// as well, and leave nothing behind.
TEST(Bmp, WhatIsNotAPictureItCanReadIsRefused) {
    std::vector<std::vector<unsigned char>> bad;
    for (uint32_t infoSize : {0xFFFFFFF8u, 0xFFFFFFF2u, 0xFFFFFFFFu}) {
        bad.push_back(paletteBmp(infoSize, 2, 64));
    }
    auto cut = paletteBmp(40);
    cut.resize(60);
    bad.push_back(cut);
    auto notBm = paletteBmp(40);
    notBm[0] = 'X';
    bad.push_back(notBm);
    auto tall = paletteBmp(40, 100000);
    bad.push_back(tall);
    auto rle = paletteBmp(40);
    put32(rle, 30, 1);
    bad.push_back(rle);
    for (const auto& bytes : bad) {
        Canvas c = filled(2, 2, 1);
        EXPECT_EQ(decodeBmp(bytes.data(), bytes.size(), c), 0);
        EXPECT_TRUE(c.empty());
    }
}

TEST(Pictures, TheGamesPicturesDecodeAtTheirOwnSizes) {
    struct Case {
        int id, width, height;
        int x, y;
        uint32_t rgb;
    } cases[] = {
        {IDB_KEYBOARD, 640, 64, 63, 0, 0x000000},  // a key line
        {IDB_KEYBOARD, 640, 64, 64, 0, 0xFFFFFF},
        {IDB_KEYBOARD, 640, 64, 50, 55, 0x000000},  // a black key
        {IDB_KEYBOARD, 640, 64, 49, 55, 0xFFFFFF},
        {IDB_SACK, 64, 64, 0, 0, 0x040404},
        {IDB_ELF, 64, 64, 0, 0, 0x040404},
        {IDB_PRESENT, 64, 64, 0, 0, 0x000000},
    };
    for (const Case& c : cases) {
        Canvas picture;
        ASSERT_EQ(loadPicture(c.id, picture), 1) << c.id;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.at(c.x, c.y), c.rgb) << c.id << " at " << c.x << "," << c.y;
    }
    Canvas none;
    EXPECT_EQ(loadPicture(999, none), 0);
    EXPECT_TRUE(none.empty());
}

// Text art of the white cell that a character leaves, for comparing shapes.
std::string cellArt(const Canvas& c, int left, int top) {
    std::string art;
    for (int y = 0; y < DIGIT_CELL_HEIGHT; ++y) {
        for (int x = 0; x < DIGIT_CELL_WIDTH; ++x) {
            art += c.at(left + x, top + y) == 0 ? '#' : '.';
        }
        art += '\n';
    }
    return art;
}

TEST(ScoreDigits, EachCharacterHasItsOwnBlackShapeOnAWhiteCell) {
    const std::string characters = "0123456789-";
    std::vector<std::string> shapes;
    for (char ch : characters) {
        const char text[2] = {ch, '\0'};
        Canvas c = filled(40, 30, 0x0000FF);
        drawScoreText(c, text, 20, 5);
        const int left = 20 - DIGIT_CELL_WIDTH / 2;
        const std::string art = cellArt(c, left, 5);
        for (int y = 0; y < DIGIT_CELL_HEIGHT; ++y) {
            for (int x = 0; x < DIGIT_CELL_WIDTH; ++x) {
                const uint32_t p = c.at(left + x, 5 + y);
                ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << ch << " at " << x << "," << y;
            }
        }
        EXPECT_NE(art.find('#'), std::string::npos) << ch;
        EXPECT_EQ(c.at(left - 1, 5), 0x0000FFu) << ch;  // nothing outside the cell
        EXPECT_EQ(c.at(left, 4), 0x0000FFu) << ch;
        EXPECT_EQ(c.at(left + DIGIT_CELL_WIDTH, 5), 0x0000FFu) << ch;
        EXPECT_EQ(c.at(left, 5 + DIGIT_CELL_HEIGHT), 0x0000FFu) << ch;
        for (const std::string& other : shapes) {
            EXPECT_NE(art, other) << ch << " looks like an earlier character";
        }
        shapes.push_back(art);
    }
}

TEST(ScoreDigits, TextIsCentredAndEveryDigitDrawnHoweverLong) {
    struct Case {
        const char* text;
        int width;
    } cases[] = {{"0", 12}, {"12345", 60}, {"-2147483648", 132}, {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(scoreTextWidth(c.text), c.width) << c.text;
        Canvas field = filled(640, 440, 0x000000);
        drawScoreText(field, c.text, 320, 392);
        const int left = 320 - c.width / 2;
        if (c.width > 0) {
            EXPECT_EQ(field.at(left, 392), 0xFFFFFFu) << c.text;
            EXPECT_EQ(field.at(left + c.width - 1, 392 + DIGIT_CELL_HEIGHT - 1), 0xFFFFFFu);
        }
        EXPECT_EQ(field.at(left - 1, 392), 0u) << c.text;
        EXPECT_EQ(field.at(left + c.width, 392), 0u) << c.text;
    }
    // The same digit in another place is the same pixels.
    Canvas twice = filled(100, 30, 0);
    drawScoreText(twice, "77", 50, 2);
    EXPECT_EQ(cellArt(twice, 50 - DIGIT_CELL_WIDTH, 2), cellArt(twice, 50, 2));
}

}  // namespace
}  // namespace snowtone::draw
