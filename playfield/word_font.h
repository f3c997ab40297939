// The letters the words of a song are drawn in: a bitmap font of the game's own, the printable
// ASCII characters in cells of 5 x 9 pixels (capitals and digits 7 high, two rows below the line
// for the tails of g, j, p, q and y).
#pragma once

#include <cstdint>

namespace snowtone {

constexpr int32_t WORD_FONT_WIDTH = 5;
constexpr int32_t WORD_FONT_HEIGHT = 9;
constexpr int32_t WORD_FONT_ADVANCE = 6;  // from one letter's left edge to the next one's

// The rows of character c from the top, bit 4 the leftmost pixel. A character the font does not
// have (a control character, a byte above 0x7E) is drawn as a small box, so that a letter of
// another alphabet still takes its place in the line.
const uint8_t* wordGlyph(unsigned char c);

}  // namespace snowtone
