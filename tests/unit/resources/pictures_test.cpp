// The four pictures as the build writes them: their format, palettes, backgrounds, where the
// figures lie, the colours they use, and every pixel of the keyboard strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/resource_ids.h"
#include "resources/embedded.h"
#include "tests/unit/resources/readers.h"

namespace snowtone::testing {
namespace {

const std::string ART = SNOWTONE_ART_DIR;

struct PictureCase {
    const char* file;
    int resourceId;
    int bits;
    uint32_t background;
    int left, right, top, bottom;  // where the figure lies, inclusive
    std::set<uint32_t> colours;    // every colour the picture uses, background included
};

const PictureCase PICTURES[] = {
    {"sack.bmp",
     IDB_SACK,
     8,
     0x040404,
     2,
     61,
     1,
     63,
     {0xFF0000, 0x040404, 0xFFFFFF, 0x800000, 0xFF0099, 0x808000, 0x868686, 0x008000}},
    {"elf.bmp",
     IDB_ELF,
     8,
     0x040404,
     14,
     57,
     1,
     61,
     {0x00FF00, 0x008000, 0xFF9933, 0x800000, 0x003333, 0xFFFFFF, 0xFF0000, 0x868686, 0xC0C0C0,
      0x993300, 0xFFFF00, 0x040404, 0x000000}},
    {"present.bmp",
     IDB_PRESENT,
     4,
     0x000000,
     11,
     59,
     11,
     48,
     {0x000000, 0x00FF00, 0xFF0000, 0x800000, 0x008000, 0xFF00FF, 0xFFFF00, 0x0000FF, 0x000080,
      0x800080, 0x808000}},
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.file;
}

class Picture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Picture, IsAnUncompressedPaletteBitmapOfItsOwn) {
    const PictureCase& c = GetParam();
    Bytes bytes = loadFile(ART + "/" + c.file);
    BmpFile bmp = readBmp(bytes);
    ASSERT_TRUE(bmp.ok) << c.file;
    uint32_t entries = 1u << c.bits;
    EXPECT_EQ(bmp.fileSize, bytes.size());
    EXPECT_EQ(bmp.pixelOffset, 14 + 40 + 4 * entries);
    EXPECT_EQ(bmp.dib.width, 64);
    EXPECT_EQ(bmp.dib.height, 64);  // positive: stored bottom-up, as every loader reads it
    EXPECT_EQ(bmp.dib.planes, 1u);
    EXPECT_EQ(bmp.dib.bits, static_cast<uint32_t>(c.bits));
    EXPECT_EQ(bmp.dib.compression, 0u);
    EXPECT_EQ(bmp.dib.palette.size(), entries);
    EXPECT_EQ(bmp.dib.end, bytes.size());

    // The program carries the very same file.
    resources::EmbeddedFile inside = resources::findPicture(c.resourceId);
    ASSERT_NE(inside.data, nullptr);
    EXPECT_EQ(Bytes(inside.data, inside.data + inside.size), bytes);
}

// Drawn with a bitwise OR onto the black field, the background must leave the field (nearly)
// black, and only the figure may show.
TEST_P(Picture, ShowsItsFigureOnlyWithinItsSpanOverANearBlackBackground) {
    const PictureCase& c = GetParam();
    BmpFile bmp = readBmp(loadFile(ART + "/" + c.file));
    ASSERT_TRUE(bmp.ok);
    for (int shift : {0, 8, 16}) {
        EXPECT_LE(c.background >> shift & 0xFF, 4u);
    }
    int left = 64, right = -1, top = 64, bottom = -1;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            if (bmp.dib.rgb(x, y) != c.background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_EQ(left, c.left) << c.file;
    EXPECT_EQ(right, c.right) << c.file;
    EXPECT_EQ(top, c.top) << c.file;
    EXPECT_EQ(bottom, c.bottom) << c.file;
}

TEST_P(Picture, UsesExactlyItsColours) {
    const PictureCase& c = GetParam();
    BmpFile bmp = readBmp(loadFile(ART + "/" + c.file));
    ASSERT_TRUE(bmp.ok);
    std::set<uint32_t> used;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            used.insert(bmp.dib.rgb(x, y));
        }
    }
    EXPECT_EQ(used, c.colours) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Resources, Picture, ::testing::ValuesIn(PICTURES), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

// The elf's one black pixel is the pupil of its open eye: the field shows through it.
TEST(Elf, HasASingleBlackPixel) {
    BmpFile bmp = readBmp(loadFile(ART + "/elf.bmp"));
    ASSERT_TRUE(bmp.ok);
    int black = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            black += bmp.dib.rgb(x, y) == 0x000000;
        }
    }
    EXPECT_EQ(black, 1);
}

// ---- The keyboard strip

struct Span {
    int first, last;
};
// The seven black keys, in the bottom 14 rows, grouped two, three, two.
constexpr Span BLACK_KEYS[] = {{50, 76},   {114, 140}, {242, 268}, {306, 332},
                               {370, 396}, {498, 524}, {562, 588}};
// The line in the last column of each of the first nine white keys.
constexpr int LINES[] = {63, 127, 191, 255, 319, 383, 447, 511, 575};
constexpr int BLACK_KEY_TOP = 50;

bool expectedBlack(int x, int y) {
    bool line = std::find(std::begin(LINES), std::end(LINES), x) != std::end(LINES);
    if (y < BLACK_KEY_TOP) {
        return line;
    }
    bool key = std::any_of(std::begin(BLACK_KEYS), std::end(BLACK_KEYS),
                           [&](Span k) { return k.first <= x && x <= k.last; });
    return key || line;
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        bmp = readBmp(loadFile(ART + "/keyboard.bmp"));
        ASSERT_TRUE(bmp.ok);
    }
    bool black(int x, int y) const { return bmp.dib.idx(x, y) == 0; }
    BmpFile bmp;
};

TEST_F(Keyboard, IsAOneBitStripOfBlackAndWhite) {
    EXPECT_EQ(bmp.dib.width, 640);
    EXPECT_EQ(bmp.dib.height, 64);
    EXPECT_EQ(bmp.dib.bits, 1u);
    EXPECT_EQ(bmp.dib.compression, 0u);
    ASSERT_EQ(bmp.dib.palette.size(), 2u);
    EXPECT_EQ(bmp.dib.palette[0], 0x000000u);
    EXPECT_EQ(bmp.dib.palette[1], 0xFFFFFFu);
    EXPECT_EQ(resources::findPicture(IDB_KEYBOARD).size, loadFile(ART + "/keyboard.bmp").size());
}

TEST_F(Keyboard, HasItsEdgesWhereTheLanesNeedThem) {
    struct Edge {
        int x, y;
        bool black;
    };
    const Edge edges[] = {{63, 0, true},  {64, 0, false},  {50, 55, true},
                          {76, 55, true}, {49, 55, false}, {77, 55, false}};
    for (Edge e : edges) {
        EXPECT_EQ(black(e.x, e.y), e.black) << "column " << e.x << ", row " << e.y;
    }
    for (int y = 0; y < 64; ++y) {
        EXPECT_TRUE(black(191, y)) << "row " << y;
    }
}

TEST_F(Keyboard, MatchesTheKeyboardGeometryInEveryPixel) {
    int wrong = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (black(x, y) != expectedBlack(x, y) && ++wrong <= 10) {
                ADD_FAILURE() << "column " << x << ", row " << y << " should be "
                              << (expectedBlack(x, y) ? "black" : "white");
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Each lane puts a 64-pixel sprite on one key: a white key exactly, or centred on a black key,
// its middle column just right of that key's line.
TEST_F(Keyboard, PutsEveryLaneOnAKey) {
    for (int lane = 0; lane <= 576; lane += 32) {
        if (lane == 160 || lane == 416) {
            continue;  // no black key between these white keys
        }
        if (lane % 64 == 0) {
            for (int x = lane; x < lane + 63; ++x) {
                EXPECT_FALSE(black(x, 0)) << "lane " << lane;
            }
            EXPECT_EQ(black(lane + 63, 0), lane < 576) << "lane " << lane;
            EXPECT_TRUE(lane == 0 || black(lane - 1, 0)) << "lane " << lane;
        } else {
            int middle = lane + 32;
            EXPECT_TRUE(black(middle - 1, 0)) << "lane " << lane << ": the key's line";
            EXPECT_FALSE(black(middle, 0)) << "lane " << lane;
            EXPECT_FALSE(black(middle - 15, 55)) << "lane " << lane;
            for (int x = middle - 14; x <= middle + 12; ++x) {
                EXPECT_TRUE(black(x, 55)) << "lane " << lane << ", column " << x;
            }
            EXPECT_FALSE(black(middle + 13, 55)) << "lane " << lane;
        }
    }
}

}  // namespace
}  // namespace snowtone::testing
