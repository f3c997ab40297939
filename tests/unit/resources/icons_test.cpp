// The two icon groups: eight images each in a fixed order of sizes and depths, masks that agree
// with the colours, and the one image in which the groups differ.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/resource_ids.h"
#include "resources/embedded.h"
#include "tests/unit/resources/readers.h"

namespace snowtone::testing {
namespace {

const std::string ART = SNOWTONE_ART_DIR;

struct ImageCase {
    int size, bits;
};
constexpr ImageCase ORDER[] = {{32, 4}, {16, 4},  {48, 8},  {32, 8},
                               {16, 8}, {48, 32}, {32, 32}, {16, 32}};
constexpr size_t WORD_IMAGE = 3;  // 32 x 32 at 256 colours
constexpr uint32_t WORD_PURPLE = 0x87727E;

struct IconCase {
    const char* file;
    int resourceId;
};
const IconCase ICONS[] = {{"app.ico", IDI_APP}, {"app_small.ico", IDI_APP_SMALL}};

void PrintTo(const IconCase& c, std::ostream* os) {
    *os << c.file;
}

class Icon : public ::testing::TestWithParam<IconCase> {};

TEST_P(Icon, HoldsEightImagesInOrderOfSizeAndDepth) {
    Bytes bytes = loadFile(ART + "/" + GetParam().file);
    IcoFile ico = readIco(bytes);
    ASSERT_TRUE(ico.ok);
    EXPECT_EQ(ico.reserved, 0u);
    EXPECT_EQ(ico.type, 1u);
    ASSERT_EQ(ico.images.size(), std::size(ORDER));
    uint32_t next = 6 + 16 * 8;
    for (size_t i = 0; i < ico.images.size(); ++i) {
        const IcoEntry& im = ico.images[i];
        SCOPED_TRACE("image " + std::to_string(i));
        EXPECT_EQ(im.width, ORDER[i].size);
        EXPECT_EQ(im.height, ORDER[i].size);
        EXPECT_EQ(im.bits, ORDER[i].bits);
        EXPECT_EQ(im.colourCount, ORDER[i].bits == 4 ? 16 : 0);
        EXPECT_EQ(im.reserved, 0);
        EXPECT_EQ(im.planes, 1);
        EXPECT_EQ(im.offset, next);  // packed one after the other
        next = im.offset + im.size;
        ASSERT_TRUE(im.dib.ok);
        EXPECT_EQ(im.dib.width, ORDER[i].size);
        EXPECT_EQ(im.dib.height, 2 * ORDER[i].size);  // colours and mask
        EXPECT_EQ(im.dib.bits, static_cast<uint32_t>(ORDER[i].bits));
        EXPECT_EQ(im.dib.compression, 0u);
        EXPECT_EQ(im.dib.end, im.size);
    }
    EXPECT_EQ(next, bytes.size());

    resources::EmbeddedFile inside = resources::findIcon(GetParam().resourceId);
    ASSERT_NE(inside.data, nullptr);
    EXPECT_EQ(Bytes(inside.data, inside.data + inside.size), bytes);
}

// Where the mask lets the background through, the colour must be black, or the icon shows a
// ghost of it on every background; a 32-bit image masks exactly what its alpha leaves out.
TEST_P(Icon, MasksAgreeWithColours) {
    IcoFile ico = readIco(loadFile(ART + "/" + GetParam().file));
    ASSERT_TRUE(ico.ok);
    for (size_t i = 0; i < ico.images.size(); ++i) {
        const Dib& d = ico.images[i].dib;
        ASSERT_TRUE(d.ok);
        int shown = 0, hidden = 0;
        for (size_t p = 0; p < d.argb.size(); ++p) {
            uint32_t alpha = d.argb[p] >> 24;
            if (d.bits == 32) {
                EXPECT_EQ(d.mask[p] == 1, alpha == 0) << "image " << i << ", pixel " << p;
            }
            if (d.mask[p] == 1) {
                EXPECT_EQ(d.argb[p] & 0xFFFFFF, 0u) << "image " << i << ", pixel " << p;
                ++hidden;
            } else {
                ++shown;
            }
        }
        // A window fills most of the image; its rounded-off corners and shadow do not.
        EXPECT_GT(shown, static_cast<int>(d.argb.size()) / 2) << "image " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, Icon, ::testing::ValuesIn(ICONS), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(Icons, DifferOnlyInTheColourOfTheWord) {
    IcoFile app = readIco(loadFile(ART + "/app.ico"));
    IcoFile small = readIco(loadFile(ART + "/app_small.ico"));
    ASSERT_TRUE(app.ok && small.ok);
    ASSERT_EQ(app.images.size(), small.images.size());
    for (size_t i = 0; i < app.images.size(); ++i) {
        if (i != WORD_IMAGE) {
            EXPECT_EQ(app.images[i].bytes, small.images[i].bytes) << "image " << i;
        }
    }
    const Dib& a = app.images[WORD_IMAGE].dib;
    const Dib& s = small.images[WORD_IMAGE].dib;
    ASSERT_TRUE(a.ok && s.ok);
    ASSERT_EQ(a.argb.size(), s.argb.size());
    int word = 0;
    for (int y = 0; y < a.width; ++y) {
        for (int x = 0; x < a.width; ++x) {
            size_t p = static_cast<size_t>(y) * a.width + x;
            EXPECT_NE(s.rgb(x, y), WORD_PURPLE);
            if (a.rgb(x, y) == WORD_PURPLE) {
                ++word;
                EXPECT_EQ(s.rgb(x, y), 0x000000u) << x << "," << y;
                // The word stands on the client area, below the title bar.
                EXPECT_GE(y, 8) << x << "," << y;
            } else {
                EXPECT_EQ(a.argb[p], s.argb[p]) << x << "," << y;
            }
            EXPECT_EQ(a.mask[p], s.mask[p]);
        }
    }
    EXPECT_GE(word, 20);  // a word, not a speck
}

// No other image shows the word's colour.
TEST(Icons, ShowTheWordInOneImageOnly) {
    IcoFile app = readIco(loadFile(ART + "/app.ico"));
    ASSERT_TRUE(app.ok);
    for (size_t i = 0; i < app.images.size(); ++i) {
        if (i == WORD_IMAGE) {
            continue;
        }
        const Dib& d = app.images[i].dib;
        for (uint32_t argb : d.argb) {
            EXPECT_NE(argb & 0xFFFFFF, WORD_PURPLE) << "image " << i;
        }
    }
}

}  // namespace
}  // namespace snowtone::testing
