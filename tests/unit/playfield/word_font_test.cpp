// The letters of the words: every printable character has a glyph of its own that fits its cell,
// and anything else is drawn as the same small box.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "draw/canvas.h"
#include "playfield/word_font.h"
#include "playfield/words_view.h"
#include "song/song_words.h"

namespace snowtone {
namespace {

std::vector<uint8_t> rowsOf(unsigned char c) {
    const uint8_t* rows = wordGlyph(c);
    return std::vector<uint8_t>(rows, rows + WORD_FONT_HEIGHT);
}

TEST(WordFont, HasAGlyphOfItsOwnForEveryPrintableCharacter) {
    const std::vector<uint8_t> box = rowsOf(0x01);
    std::map<std::vector<uint8_t>, char> seen;
    for (int c = 0x20; c <= 0x7E; ++c) {
        const std::vector<uint8_t> rows = rowsOf(static_cast<unsigned char>(c));
        EXPECT_NE(rows, box) << "'" << static_cast<char>(c) << "' has no glyph";
        int pixels = 0;
        for (uint8_t row : rows) {
            EXPECT_EQ(row >> WORD_FONT_WIDTH, 0) << "'" << static_cast<char>(c) << "' too wide";
            pixels += __builtin_popcount(row);
        }
        EXPECT_EQ(pixels == 0, c == ' ') << "'" << static_cast<char>(c) << "'";
        auto [where, fresh] = seen.emplace(rows, static_cast<char>(c));
        EXPECT_TRUE(fresh) << "'" << static_cast<char>(c) << "' looks like '" << where->second
                           << "'";
    }
    // Only the letters with tails reach below the line.
    for (int c = 0x20; c <= 0x7E; ++c) {
        const std::vector<uint8_t> rows = rowsOf(static_cast<unsigned char>(c));
        bool below = rows[7] != 0 || rows[8] != 0;
        EXPECT_EQ(below, std::string("gjpqy,;_").find(static_cast<char>(c)) != std::string::npos)
            << "'" << static_cast<char>(c) << "'";
    }
    for (unsigned char c : {0x00, 0x0D, 0x7F, 0x80, 0xE9, 0xFF}) {
        EXPECT_EQ(rowsOf(c), box) << static_cast<int>(c);
    }
}

SongWords joyToThe() {
    SongWords words;
    const struct {
        int32_t time;
        const char* text;
    } lyrics[] = {{100, "\\Joy"}, {200, " to"}, {300, "/the"}, {400, " world"}};
    for (const auto& l : lyrics) {
        const std::string text = l.text;
        words.add(l.time, 1, LYRIC_META, reinterpret_cast<const uint8_t*>(text.data()),
                  text.size());
    }
    words.finish();
    return words;
}

// The columns (x) of `canvas` that hold colour `rgb` within rows [top, bottom).
std::vector<int> columnsOf(const draw::Canvas& canvas, uint32_t rgb, int top, int bottom) {
    std::vector<int> out;
    for (int x = 0; x < canvas.width; ++x) {
        for (int y = top; y < bottom; ++y) {
            if (canvas.at(x, y) == rgb) {
                out.push_back(x);
                break;
            }
        }
    }
    return out;
}

// The band on "Joy": it is gold and underlined, "to" waits in the line's colour, the next line
// stands below in its own; nothing else of the field is touched. A song without words draws
// nothing at all.
TEST(WordsView, ShowsTheLineBeingSungAndTheNext) {
    draw::Canvas canvas;
    canvas.resize(640, 440);
    drawWords(canvas, SongWords(), 150);
    EXPECT_EQ(std::count(canvas.pixels.begin(), canvas.pixels.end(), 0u),
              static_cast<long>(canvas.pixels.size()));

    drawWords(canvas, joyToThe(), 150);
    const int advance = WORD_FONT_ADVANCE * WORDS_SCALE;
    const int left = (640 - 6 * advance) / 2;  // "Joy to", centred
    const int lineBottom = WORDS_TOP + WORD_FONT_HEIGHT * WORDS_SCALE;
    const std::vector<int> gold = columnsOf(canvas, WORDS_SUNG, WORDS_TOP, lineBottom + 4);
    ASSERT_FALSE(gold.empty());
    EXPECT_GE(gold.front(), left);
    EXPECT_LT(gold.back(), left + 3 * advance) << "only \"Joy\" is reached";
    EXPECT_EQ(columnsOf(canvas, WORDS_SUNG, lineBottom, lineBottom + 4).size(),
              static_cast<size_t>(3 * advance - WORDS_SCALE))
        << "the bar under the syllable being sung";
    const std::vector<int> ahead = columnsOf(canvas, WORDS_AHEAD, WORDS_TOP, lineBottom);
    ASSERT_FALSE(ahead.empty());
    EXPECT_GE(ahead.front(), left + 4 * advance) << "\"to\" waits";
    EXPECT_FALSE(columnsOf(canvas, WORDS_NEXT, WORDS_TOP + WORDS_LINE_STEP,
                           WORDS_TOP + WORDS_LINE_STEP + WORD_FONT_HEIGHT * WORDS_SCALE)
                     .empty());
    long outside = 0;
    for (int y = WORDS_TOP + WORDS_LINE_STEP + WORD_FONT_HEIGHT * WORDS_SCALE; y < 440; ++y) {
        for (int x = 0; x < 640; ++x) {
            outside += canvas.at(x, y) != 0;
        }
    }
    EXPECT_EQ(outside, 0);

    // On the next line, the first one is gone.
    canvas.resize(640, 440);
    drawWords(canvas, joyToThe(), 350);
    EXPECT_FALSE(columnsOf(canvas, WORDS_SUNG, WORDS_TOP, lineBottom).empty());
    EXPECT_TRUE(columnsOf(canvas, WORDS_NEXT, 0, 440).empty()) << "no line after the last";
}

}  // namespace
}  // namespace snowtone
